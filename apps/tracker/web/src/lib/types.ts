/** A game as records, payloads and commands name it. */
export type Game = "ets2" | "ats";

/** A job's identity, as the tracker's status carries it. `passengers` is absent unless the count
 *  is known. */
export interface JobInfo {
  source_city: string;
  destination_city: string;
  source_company: string;
  destination_company: string;
  cargo: string;
  cargo_mass_kg: number | null;
  planned_distance_km: number | null;
  income: number;
  kind: "cargo" | "car" | "passengers";
  passengers?: number;
}

/** The running game's live values. A value that was not finite arrives as null. */
export interface LiveInfo {
  speed_kmh: number | null;
  driven_km: number | null;
  fuel_used_l: number | null;
  cargo_damage: number | null;
  paused: boolean;
  multiplayer: boolean;
  x: number | null;
  z: number | null;
}

/** Why the web service holds a job for review. */
export interface FlagInfo {
  notes: string[];
  next: string;
  fix: string | null;
}

export interface RankUp {
  rank: string;
  previous: string | null;
}

export interface Achievement {
  id: string;
  title: string;
  description: string;
}

/** The code and the address the player needs while a link to the account is under way. */
export interface PairingInfo {
  user_code: string;
  verification_url: string;
  /** No browser could be opened on the verification page: its address is shown to type. */
  open_failed: boolean;
}

/** The copies of finished jobs to the testing site; only testers have them. */
export interface TestingInfo {
  on: boolean;
  queued: number;
  last_sent_at: string | null;
  problem: string | null;
}

/** The tracker's state as the pages see it. */
export interface Status {
  linked: boolean;
  driver_name: string | null;
  game: Game | null;
  game_problem: string | null;
  current_job: JobInfo | null;
  live: LiveInfo | null;
  queued: number;
  last_result: string | null;
  last_job_id: string | null;
  last_flag: FlagInfo | null;
  last_rank_up: RankUp | null;
  last_achievements: Achievement[];
  unreachable: boolean;
  last_error: string | null;
  pairing: PairingInfo | null;
  testing: TestingInfo | null;
  /** When the tracker took this copy: a later copy has a higher number, whether it came as an
   *  answer to get_status or as a "status" event, so the two can be put in order. */
  sequence: number;
}

/** The self-update's state, with the running version. */
export type UpdateInfo = { current_version: string } & (
  | { state: "idle" }
  | { state: "checking" }
  | { state: "up_to_date" }
  | { state: "available"; version: string; notes: string | null }
  | { state: "downloading"; downloaded: number; total: number | null }
  | { state: "installing" }
  | { state: "failed"; message: string }
);

export type UpdateState = UpdateInfo["state"];

/** What the settings commands answer. `testing_copy` is null for a driver who is no tester. */
export interface Settings {
  start_at_login_supported: boolean;
  start_at_login: boolean;
  job_notifications: boolean;
  discord_status: boolean;
  testing_copy: boolean | null;
  /** The desktop shows the tray icon; without a tray the main window stands in for it. */
  tray_available: boolean;
}

/** The state of the tracker's plug-in file in a game's plug-in folder. */
export type PluginState = "missing" | "ours" | "other_build" | "unreadable";

export interface GameReport {
  game: Game;
  name: string;
  installed: boolean;
  folder: string | null;
  plugins_folder: string | null;
  plugin: PluginState | null;
  old_plugin: boolean;
}

export interface GamesReport {
  supported: boolean;
  steam_found: boolean;
  games: GameReport[];
}

/** How installing or removing a plug-in file failed; `message` is written for the player. */
export interface PluginError {
  kind: string;
  message: string;
}

// The web service's account summary, passed through by the tracker unchanged, as the pages hold it
// once read (lib/summary.ts). The service owns its shape: any value the pages show may be missing
// or of another type, and such a value is null here, so that each page shows nothing (or a dash)
// in its place instead of "NaN", "undefined" or a part that cannot be drawn.

export interface SummaryDriver {
  id: string | number | null;
  name: string | null;
  /** "mi" for miles; anything else means kilometres. */
  unit: string | null;
}

export interface CompanyGoal {
  title: string | null;
  done: number | null;
  target: number | null;
  yours: number | null;
  metric: string | null;
}

export interface LadderStep {
  name: string | null;
  min: number | null;
}

export interface CompanyLadder {
  metric: string | null;
  value: number | null;
  next: LadderStep | null;
}

export interface CompanyRank {
  current: string | null;
  next: { name: string | null; minKm: number | null } | null;
  kmInCompany: number | null;
  ladder?: CompanyLadder | null;
}

export interface SummaryCompany {
  name: string | null;
  slug: string | number | null;
  rank: CompanyRank | null;
  goal?: CompanyGoal | null;
}

/** One job the web service keeps for the driver. */
export interface RecentJob {
  id: string | number | null;
  sourceCity: string | null;
  destCity: string | null;
  game: string | null;
  kind: string | null;
  passengers: number | null;
  cargo: string | null;
  multiplayer: boolean;
  /** A time text (2024-03-01T12:00:00Z). */
  finishedAt: string | null;
  drivenKm: number | null;
  income: number | null;
  status: string | null;
  flag: FlagInfo | null;
}

export interface MapConfig {
  tileUrl?: string;
  citiesUrl?: string;
  bounds: { x1: number; x2: number; z1: number; z2: number };
  tileSize: number;
  maxZoom: number;
}

export interface Summary {
  driver: SummaryDriver;
  month: { km: number | null; jobs: number | null };
  allTime: { km: number | null };
  company?: SummaryCompany | null;
  recent?: RecentJob[];
  /** Read by the map itself (main/map.ts). */
  site?: { map?: Partial<Record<Game, MapConfig>> };
}

/** An accepted job as the popup announces it. `status` is "delivered", "cancelled" or "flagged"
 *  (held for review); `facts` come most important first. */
export interface PopupNotice {
  status: string;
  job_id: string;
  from: string;
  to: string;
  facts: string[];
  rank: string | null;
  flag: FlagInfo | null;
  achievements: Achievement[];
  summary: string;
}
