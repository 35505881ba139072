import { cn } from "../../lib/cn";

export interface GameBadgeProps {
  /** The game's short name: "ETS2", or "ATS" for American Truck Simulator. */
  game: string;
  className?: string;
}

export function GameBadge({ game, className }: GameBadgeProps) {
  return (
    <span
      className={cn(
        "inline-flex h-5 shrink-0 items-center rounded-full px-2 text-[11px] font-semibold whitespace-nowrap",
        game === "ETS2" ? "bg-game-ets2-bg text-game-ets2" : "bg-game-ats-bg text-game-ats",
        className,
      )}
    >
      {game}
    </span>
  );
}
