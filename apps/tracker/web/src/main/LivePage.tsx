import type { Status } from "../lib/types";
import type { GamesView } from "./games-store";
import type { SummaryView } from "./summary-store";

export interface LivePageProps {
  status: Status;
  games: GamesView;
  busy: boolean;
  run(command: string): unknown;
  /** Switches the window to the Settings page. */
  openSettings(): void;
  summary: SummaryView;
}

/** The Live job page: the game, the job being driven, the map and the month at a glance. */
export function LivePage(_props: LivePageProps) {
  return null;
}
