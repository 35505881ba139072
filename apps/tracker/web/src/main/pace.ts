// How fast the player covers the job's distance, from the driven km of the status pushes, and how
// long the rest of the way then takes.

/** Samples older than this are dropped while more than two remain. */
export const PACE_WINDOW_MS = 600_000;
/** The shortest stretch of samples a pace is given for. */
export const PACE_MIN_SPAN_MS = 90_000;
const MS_PER_HOUR = 3_600_000;

interface Sample {
  at: number;
  km: number;
}

/** The player's average speed over the last ten minutes of driving, in km/h. Fed with every
 *  drawing of the job; it starts over for a new job (its key) and leaves the game's pauses out. */
export class PaceEstimator {
  private samples: Sample[] = [];
  private key: string | null = null;
  private result: number | null = null;
  private seen: { key: string; km: number | null; paused: boolean } | null = null;
  private wasPaused = false;

  constructor(private readonly now: () => number = () => Date.now()) {}

  /** The pace after a drawing with these inputs; inputs equal to the last ones change nothing. */
  observe(key: string, drivenKm: number | null, paused: boolean): number | null {
    const seen = this.seen;
    if (seen !== null && seen.key === key && seen.km === drivenKm && seen.paused === paused) return this.result;
    this.seen = { key, km: drivenKm, paused };
    this.step(key, drivenKm, paused);
    return this.result;
  }

  private step(key: string, drivenKm: number | null, paused: boolean) {
    if (key !== this.key) {
      this.key = key;
      this.samples = [];
      this.result = null;
      this.wasPaused = false;
    }
    if (drivenKm === null) return;
    const now = this.now();
    // Time spent paused is not driving time: on entering a pause, and again when the driving goes
    // on, every sample moves forward by the time since the newest one, so the span of samples
    // covers only the time the game ran.
    if (paused || this.wasPaused) this.shift(now);
    this.wasPaused = paused;
    if (paused) return;

    this.samples.push({ at: now, km: drivenKm });
    while (this.samples.length > 2 && now - this.samples[0].at > PACE_WINDOW_MS) this.samples.shift();
    const oldest = this.samples[0];
    const span = now - oldest.at;
    this.result = span >= PACE_MIN_SPAN_MS && drivenKm > oldest.km ? ((drivenKm - oldest.km) / span) * MS_PER_HOUR : null;
  }

  private shift(now: number) {
    const newest = this.samples.at(-1);
    if (newest === undefined) return;
    const by = now - newest.at;
    for (const sample of this.samples) sample.at += by;
  }
}

/** A stretch of time for the player: "1 min" at least, "1 h 30 min", and whole hours from 5 h. */
export function durationText(hours: number): string {
  const minutes = Math.max(1, Math.round(hours * 60));
  if (minutes < 60) return `${minutes} min`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m === 0 || h >= 5 ? `${h} h` : `${h} h ${m} min`;
}
