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
