import { ArrowUpRight, RotateCcwClock, Settings as SettingsIcon, Truck, type LucideIcon } from "lucide-react";
import { memo, type ReactNode, useCallback, useEffect, useMemo, useState } from "react";
import { PartBoundary } from "../components/page-error";
import { Logo } from "../components/ui/logo";
import { cn } from "../lib/cn";
import { openSite, sitePath } from "../lib/site";
import type { StatusStore } from "../lib/status-store";
import type { Status, Summary } from "../lib/types";
import { HistoryPage } from "./HistoryPage";
import { useGamesStore, useRunner, useStable, useSummaryStore, useUpdateStore } from "./hooks";
import { LivePage } from "./LivePage";
import { SettingsPage } from "./SettingsPage";
import { TrayNoticeDialog } from "./TrayNoticeDialog";
import { UpdateBanner } from "./UpdateBanner";
import { PageColumn } from "./widgets";

type PageName = "live" | "history" | "settings";

export function NavItem({
  icon: Icon,
  current,
  onClick,
  children,
}: {
  icon: LucideIcon;
  current: boolean;
  onClick(): void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-current={current ? "page" : undefined}
      onClick={onClick}
      className={cn(
        "flex w-full items-center gap-2.5 rounded-lg px-2.5 py-2 text-sm transition-colors",
        current ? "bg-secondary font-medium text-foreground" : "text-muted-foreground hover:bg-secondary/50 hover:text-foreground",
      )}
    >
      <Icon aria-hidden="true" className={cn("size-4 shrink-0", current && "text-primary")} />
      {children}
    </button>
  );
}

export function WebsiteLinks({ summary }: { summary: Summary | null }) {
  const company = summary?.company;
  // A company without a name or a page of its own has no link to show.
  const companyLink: [string, string][] =
    company?.name != null && company.slug !== null ? [[company.name, sitePath("/vtc/", company.slug)]] : [];
  const links: [string, string][] = [
    ["Dashboard", "/dashboard"],
    ...companyLink,
    ["Live map", "/map"],
    ["Leaderboards", "/leaderboards"],
  ];
  return (
    // One column that may be narrower than its labels (the company's name can be of any length),
    // so that each label is cut with an ellipsis instead of widening the sidebar.
    <ul aria-label="On the website" className="mt-4 grid grid-cols-1 gap-0.5 border-t pt-4">
      {links.map(([label, path]) => (
        <li key={path}>
          <button
            type="button"
            onClick={() => openSite(path).catch(() => {})}
            className="group flex w-full items-center gap-2 rounded-lg px-2.5 py-1.5 text-sm text-muted-foreground transition-colors hover:bg-secondary/50 hover:text-foreground"
          >
            <span className="min-w-0 flex-1 truncate text-left">{label}</span>
            <ArrowUpRight aria-hidden="true" className="size-3.5 shrink-0 opacity-40 group-hover:opacity-100" />
          </button>
        </li>
      ))}
    </ul>
  );
}

/** What the account card shows of the status. */
export type AccountStatus = Pick<Status, "linked" | "driver_name" | "queued" | "unreachable">;

export function AccountCard({ status, summary }: { status: AccountStatus; summary: Summary | null }) {
  // Spans, not paragraphs: with a summary the box is a button, which holds only phrasing content.
  // Its one column is the box's width whatever the names in it, which wrap or are cut.
  const box = "grid w-full grid-cols-1 gap-0.5 rounded-lg bg-secondary/60 p-3 text-left text-sm";
  if (!status.linked) {
    return (
      <div className={box}>
        <span className="font-semibold">Not linked</span>
        <span className="text-xs text-muted-foreground">Jobs wait on this PC until you link.</span>
      </div>
    );
  }
  const company = summary?.company;
  const companyLine = [company?.name, company?.rank?.current].filter(Boolean).join(" · ");
  const waiting = status.queued > 0 ? `, ${status.queued} waiting` : "";
  const content = (
    <>
      <span className="truncate font-semibold">{summary?.driver?.name || status.driver_name}</span>
      {companyLine && <span className="line-clamp-2 text-xs text-muted-foreground">{companyLine}</span>}
      {status.unreachable ? (
        <span
          className="mt-1 flex items-start gap-1.5 text-xs text-signal-ink"
          title="Jobs stay on this PC and are sent once Quobe answers."
        >
          <span aria-hidden="true" className="mt-[5px] size-1.5 shrink-0 rounded-full bg-primary" />
          {status.queued > 0 ? `Can't reach Quobe${waiting}` : "Can't reach Quobe"}
        </span>
      ) : (
        <span className="mt-1 flex items-start gap-1.5 text-xs text-success">
          <span aria-hidden="true" className="mt-[5px] size-1.5 shrink-0 rounded-full bg-success" />
          {status.queued > 0 ? `Linked${waiting}` : "Linked, all sent"}
        </span>
      )}
    </>
  );
  // The web service owns the summary: one without the driver's id has no profile to open.
  const driverId = summary?.driver?.id;
  if (driverId == null) return <div className={box}>{content}</div>;
  return (
    <button
      type="button"
      title="Your profile on Quobe"
      className={cn(box, "transition-colors hover:bg-secondary")}
      onClick={() => openSite(sitePath("/driver/", driverId)).catch(() => {})}
    >
      {content}
    </button>
  );
}

/** The column on the left: the product, the pages, the links to the website and the account. It
 *  takes only what it shows of the status, so that the pushes of a drive pass it by. */
const Sidebar = memo(function Sidebar({
  page,
  onPage,
  summary,
  account,
}: {
  page: PageName;
  onPage(page: PageName): void;
  summary: Summary | null;
  account: AccountStatus;
}) {
  return (
    <aside className="flex w-56 shrink-0 flex-col border-r p-4">
      <div className="flex items-center gap-2 px-1">
        <Logo className="size-5" />
        <span className="font-display text-base font-semibold">Quobe</span>
      </div>
      <nav aria-label="Tracker" className="mt-6 grid gap-1">
        <NavItem icon={Truck} current={page === "live"} onClick={() => onPage("live")}>
          Live job
        </NavItem>
        <NavItem icon={RotateCcwClock} current={page === "history"} onClick={() => onPage("history")}>
          History
        </NavItem>
        <NavItem icon={SettingsIcon} current={page === "settings"} onClick={() => onPage("settings")}>
          Settings
        </NavItem>
      </nav>
      <PartBoundary retry={summary} className="mt-4">
        <WebsiteLinks summary={summary} />
      </PartBoundary>
      <div className="mt-auto pt-4">
        <PartBoundary retry={[account, summary]}>
          <AccountCard status={account} summary={summary} />
        </PartBoundary>
      </div>
    </aside>
  );
});

const Dialog = memo(TrayNoticeDialog);
const History = memo(HistoryPage);
const Settings = memo(SettingsPage);

/** The main window once the tracker has answered: sidebar, banners and the current page. It
 *  follows the status in `store`, which has read it once already. */
export function AppShell({ status, store }: { status: Status; store: StatusStore }) {
  const [page, setPage] = useState<PageName>("live");

  useEffect(() => {
    store.follow({ catchUp: true });
    return () => store.stop();
  }, [store]);

  const games = useGamesStore();
  const updates = useUpdateStore();
  const summary = useSummaryStore(status);
  const { busy, error, run } = useRunner();
  // Kept the same between status pushes, so the parts of the Live page that take it are not redrawn.
  const openSettings = useCallback(() => setPage("settings"), []);
  const { linked, driver_name, queued, unreachable } = status;
  const account = useMemo(() => ({ linked, driver_name, queued, unreachable }), [linked, driver_name, queued, unreachable]);
  // The History and Settings pages show none of the live values, which change with nearly every
  // push of a drive, nor the copy's number, which changes with every push: they get the status
  // without them, the same object while the rest stays the same, so that those pushes pass them by.
  const settled = useStable({ ...status, live: null, sequence: 0 });

  return (
    <div className="flex h-full">
      <Sidebar page={page} onPage={setPage} summary={summary.summary} account={account} />
      <main className="min-w-0 flex-1 overflow-y-auto p-6">
        <PageColumn className="empty:hidden [&:not(:empty)]:mb-4">
          {page === "live" && (
            <PartBoundary retry={updates.info}>
              <UpdateBanner status={status} info={updates.info} error={updates.error} install={updates.install} />
            </PartBoundary>
          )}
          {error && (
            <div
              role="alert"
              className="rounded-xl border border-destructive/50 bg-destructive/10 px-4 py-3 text-sm whitespace-pre-line text-destructive"
            >
              {error}
            </div>
          )}
        </PageColumn>
        {/* Whatever of a page fails to draw outside its cards, the sidebar and the other pages stay. */}
        <PartBoundary key={page} className="mx-auto max-w-3xl">
          {page === "live" && (
            <LivePage
              status={status}
              games={games}
              busy={busy}
              run={run}
              openSettings={openSettings}
              summary={summary}
            />
          )}
          {page === "history" && <History status={settled} summary={summary} busy={busy} run={run} />}
          {page === "settings" && <Settings status={settled} games={games} busy={busy} run={run} updates={updates} />}
        </PartBoundary>
      </main>
      <Dialog />
    </div>
  );
}
