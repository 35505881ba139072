import { bridge, invoke } from "../bridge/bridge";
import type { Status } from "./types";

/** Opens a page of the Quobe website (a path such as "/dashboard") in the default browser. Every
 *  caller ignores a failure. */
export function openSite(path: string): Promise<unknown> {
  return invoke("open_site", { path });
}

/** A site path with one value from the server in it: "/jobs/" and a job's id. The value is
 *  encoded, so that an id holding "/", "?" or "#" cannot point somewhere else on the site. */
export function sitePath(prefix: string, value: string | number): string {
  return prefix + encodeURIComponent(String(value));
}

/** Whether an address may be opened: only https, since it comes from the server. */
export function isOpenableUrl(url: string): boolean {
  try {
    return new URL(url).protocol === "https:";
  } catch {
    return false;
  }
}

/** Opens a web address in the default browser; any address that is not https is left alone. */
export function openUrl(url: string): void {
  if (isOpenableUrl(url)) bridge().openUrl(url);
}

/** A job is being tracked. */
export function isTracking(status: Pick<Status, "current_job">): boolean {
  return status.current_job != null;
}

const megabytes = (bytes: number) => (bytes / 1_000_000).toFixed(1);

/** "5.3 of 12.0 MB", or "5.3 MB" while the size is not known. */
export function formatDownload(downloaded: number, total: number | null | undefined): string {
  return total ? `${megabytes(downloaded)} of ${megabytes(total)} MB` : `${megabytes(downloaded)} MB`;
}
