import { CircleCheck, RefreshCw } from "lucide-react";
import { useState } from "react";
import { Button } from "../components/ui/button";
import { GameBadge } from "../components/ui/game-badge";
import { Skeleton } from "../components/ui/skeleton";
import { cn } from "../lib/cn";
import type { GameReport, PluginError } from "../lib/types";
import type { GamesView } from "./games-store";
import { Card, CardHeader, CardTitle, ErrorLine } from "./widgets";

// The plug-in files as this build installs and removes them.
const PLUGIN_FILE = "quobe-telemetry.so";
const OLD_PLUGIN_FILE = "scs-telemetry.so";

const shortName = (game: string) => (game === "ets2" ? "ETS2" : "ATS");

export function joinGameNames(games: Pick<GameReport, "name">[]): string {
  return games.map((g) => g.name).join(" and ");
}

/** What the player has to do in the game once after a fresh install; `games` is one name or
 *  names joined by `joinGameNames`. */
export function SdkNotice({ games }: { games: string }) {
  return (
    <>
      The next time {games} starts, it shows an "SDK features" notice. Choose OK there once and Quobe can read your
      deliveries. If the game is open now, restart it.
    </>
  );
}

/** The error text of one plug-in button, and its press: clear the text, run, show a failure. */
function useOperation(operation: () => Promise<PluginError | null>) {
  const [error, setError] = useState<string | null>(null);
  const run = async () => {
    setError(null);
    const failure = await operation();
    if (failure) setError(failure.message);
  };
  return [error, run] as const;
}

const pillBase = "inline-flex h-5 shrink-0 items-center rounded-full bg-secondary px-2 text-[11px]";

export function PluginPill({ game }: { game: GameReport }) {
  if (!game.installed || game.plugin === null) {
    return <span className={cn(pillBase, "text-muted-foreground")}>Not installed</span>;
  }
  switch (game.plugin) {
    case "ours":
      return <span className={cn(pillBase, "bg-success-bg font-semibold text-success")}>Plugin installed</span>;
    case "missing":
      return <span className={cn(pillBase, "text-secondary-foreground")}>Plugin missing</span>;
    case "other_build":
      return <span className={cn(pillBase, "text-signal-ink")}>Plugin needs an update</span>;
    default:
      return <span className={cn(pillBase, "text-signal-ink")}>Plugin can't be read</span>;
  }
}

/** The note about the old plug-in file, with the way to the Settings page. */
function OldPluginNote({ old, openSettings }: { old: GameReport[]; openSettings(): void }) {
  if (old.length === 0) return null;
  return (
    <p className="text-sm text-muted-foreground">
      The plugin Quobe 0.1 used is still in the folder of {joinGameNames(old)}, and it crashes the game when you close
      it.{" "}
      <button
        type="button"
        className="rounded-sm font-medium text-signal-ink underline-offset-2 hover:underline"
        onClick={openSettings}
      >
        You can remove it under Games in Settings
      </button>
    </p>
  );
}

export interface PluginCardProps {
  games: GamesView;
  /** The card is the page's main call to action (the tracker is linked). */
  primary: boolean;
  openSettings(): void;
}

/** On the Live page: installs or updates the plug-in where an installed game lacks it, and
 *  confirms a fresh installation. */
export function PluginCard({ games, primary, openSettings }: PluginCardProps) {
  const installed = (games.report?.games ?? []).filter((g) => g.installed);
  const todo = installed.filter((g) => g.plugin === "missing" || g.plugin === "other_build");
  const done = installed.filter((g) => games.fresh.includes(g.game) && g.plugin === "ours");
  const old = installed.filter((g) => g.old_plugin);
  const updating = todo.length > 0 && todo.every((g) => g.plugin === "other_build");
  // Each game of the list as it stands now, in the report's order, until one fails.
  const [error, installAll] = useOperation(async () => {
    for (const game of todo.map((g) => g.game)) {
      const failure = await games.install(game);
      if (failure) return failure;
    }
    return null;
  });

  if (todo.length === 0 && done.length === 0) return null;

  if (todo.length === 0) {
    return (
      <Card className="grid gap-3">
        <CardTitle className="flex items-center gap-2">
          <CircleCheck aria-hidden="true" className="size-5 text-success" />
          Plugin installed
        </CardTitle>
        <p className="text-sm text-muted-foreground">
          <SdkNotice games={joinGameNames(done)} />
        </p>
        <OldPluginNote old={old} openSettings={openSettings} />
        <div>
          <Button variant="outline" onClick={games.dismissFresh}>
            Got it
          </Button>
        </div>
      </Card>
    );
  }

  let label = error ? "Try again" : updating ? "Update plugin" : "Install plugin";
  if (games.installing !== null) label = updating ? "Updating…" : "Installing…";

  return (
    <Card className={cn("grid gap-3", primary && "border-primary")}>
      <CardTitle>{updating ? "Update the telemetry plugin" : "Install the telemetry plugin"}</CardTitle>
      <p className="text-sm text-muted-foreground">
        {updating
          ? "The plugin in the game's folder comes from another Quobe version, and this tracker needs its own. Close the game first."
          : "Quobe reads your deliveries through its own small open-source plugin in the game's folder."}
        {todo.length === 1 ? " It goes into:" : " It goes into each of these:"}
      </p>
      <ul className="grid gap-2">
        {todo.map((g) => (
          <li key={g.game} className="text-sm">
            <span className="font-medium">{g.name}</span>
            <span className="block font-mono text-xs break-all text-muted-foreground select-text">
              {g.plugins_folder}
            </span>
          </li>
        ))}
      </ul>
      <OldPluginNote old={old} openSettings={openSettings} />
      {error && <ErrorLine>{error}</ErrorLine>}
      <div>
        <Button variant={primary ? "default" : "outline"} disabled={games.installing !== null} onClick={installAll}>
          {label}
        </Button>
      </div>
    </Card>
  );
}

const BUTTONS = {
  missing: { variant: "outline", label: "Install plugin", working: "Installing…" },
  other_build: { variant: "outline", label: "Update plugin", working: "Updating…" },
  ours: { variant: "ghost", label: "Reinstall", working: "Installing…" },
  unreadable: { variant: "ghost", label: "Reinstall", working: "Installing…" },
} as const;

function OldPluginBox({ game, games }: { game: GameReport; games: GamesView }) {
  const [error, remove] = useOperation(() => games.removeOld(game.game));
  return (
    <div className="grid gap-2 rounded-lg bg-secondary/70 p-3 text-sm">
      <p className="font-medium">The old plugin is still here: {OLD_PLUGIN_FILE}</p>
      <p className="text-muted-foreground">
        This is the plugin Quobe 0.1 used; some other tools install the same file. Quobe no longer reads it, and this
        build of it crashes the game every time you close it. Remove it, unless another tool you use needs it.
      </p>
      {error && <ErrorLine>{error}</ErrorLine>}
      <div>
        <Button variant="outline" size="sm" disabled={games.installing !== null} onClick={remove}>
          {games.installing === game.game ? "Removing…" : "Remove old plugin"}
        </Button>
      </div>
    </div>
  );
}

function GameRow({ game, games }: { game: GameReport; games: GamesView }) {
  const [error, install] = useOperation(() => games.install(game.game));
  const button = game.installed && game.plugin ? BUTTONS[game.plugin] : null;
  return (
    <li className="grid gap-3 py-4 first:pt-0 last:pb-0">
      <div className="flex items-start gap-4">
        <div className="grid min-w-0 flex-1 gap-1">
          <div className="flex flex-wrap items-center gap-2">
            <GameBadge game={shortName(game.game)} />
            <span className="text-sm font-semibold">{game.name}</span>
            <PluginPill game={game} />
          </div>
          {game.installed ? (
            <p className="font-mono text-xs break-all text-muted-foreground select-text">{game.folder}</p>
          ) : (
            <p className="text-sm text-muted-foreground">Not found in your Steam libraries.</p>
          )}
        </div>
        {button && (
          <Button variant={button.variant} size="sm" disabled={games.installing !== null} onClick={install}>
            {games.installing === game.game ? button.working : button.label}
          </Button>
        )}
      </div>
      {game.plugin === "other_build" && (
        <p className="text-sm text-muted-foreground">
          The {PLUGIN_FILE} in this game's folder comes from an older or newer Quobe. Update it so it matches this
          tracker. Close the game first.
        </p>
      )}
      {game.plugin === "unreadable" && (
        <p className="text-sm text-muted-foreground">
          There is a {PLUGIN_FILE} here that Quobe can't open right now. Close the game, then check again.
        </p>
      )}
      {error && <ErrorLine>{error}</ErrorLine>}
      {games.fresh.includes(game.game) && game.plugin === "ours" && !error && (
        <p role="status" className="flex gap-2 text-sm text-muted-foreground">
          <CircleCheck aria-hidden="true" className="mt-0.5 size-4 shrink-0 text-success" />
          <span>
            <SdkNotice games={game.name} />
          </span>
        </p>
      )}
      {game.old_plugin && <OldPluginBox game={game} games={games} />}
    </li>
  );
}

/** The games on the Settings page, with the state of the plug-in in each. */
export function GamesSection({ games }: { games: GamesView }) {
  const [checking, setChecking] = useState(false);
  const report = games.report;

  const checkAgain = async () => {
    setChecking(true);
    try {
      await games.refresh();
    } finally {
      setChecking(false);
    }
  };

  let body;
  if (games.error !== null) {
    body = <ErrorLine>Couldn't check your games: {games.error}</ErrorLine>;
  } else if (!report) {
    body = (
      <div aria-busy="true" aria-label="Checking your games" className="grid gap-4">
        {[0, 1].map((row) => (
          <div key={row} className="flex items-center gap-4">
            <div className="grid flex-1 gap-2">
              <Skeleton className="h-4 w-48" />
              <Skeleton className="h-3 w-72" />
            </div>
            <Skeleton className="h-8 w-28" />
          </div>
        ))}
      </div>
    );
  } else if (!report.supported) {
    body = (
      <p className="text-sm text-muted-foreground">
        Game telemetry is Linux-only. On this computer Quobe can't read ETS2 or ATS, so there is nothing to install here.
      </p>
    );
  } else if (!report.steam_found) {
    body = (
      <p className="text-sm text-muted-foreground">
        Steam was not found on this PC. Quobe looks for ETS2 and ATS in your Steam libraries. Install the game through
        Steam, then check again.
      </p>
    );
  } else {
    body = (
      <ul className="divide-y">
        {report.games.map((game) => (
          <GameRow key={game.game} game={game} games={games} />
        ))}
      </ul>
    );
  }

  return (
    <Card className="grid gap-4">
      <CardHeader
        title="Games"
        action={
          report?.supported !== false && (
            <Button variant="ghost" size="sm" disabled={checking || games.installing !== null} onClick={checkAgain}>
              <RefreshCw aria-hidden="true" className={cn(checking && "animate-spin motion-reduce:animate-none")} />
              Check again
            </Button>
          )
        }
      >
        <p className="text-sm text-muted-foreground">
          Quobe reads the game through its own telemetry plugin, one file in each game's folder ({PLUGIN_FILE}). It is
          open source and runs next to the plugins of other tools.
        </p>
      </CardHeader>
      <div className="border-t pt-4">{body}</div>
    </Card>
  );
}
