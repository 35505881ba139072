import { Button } from "../components/ui/button";
import { formatDownload, isTracking } from "../lib/site";
import type { Status, UpdateInfo } from "../lib/types";
import { ErrorLine } from "./widgets";

export interface UpdateBannerProps {
  status: Status;
  info: UpdateInfo | null;
  error: string | null;
  install(): void;
}

/** The notice above the Live page while a new version is ready, downloading or installing. */
export function UpdateBanner({ status, info, error, install }: UpdateBannerProps) {
  if (!info || (info.state !== "available" && info.state !== "downloading" && info.state !== "installing")) {
    return null;
  }
  const tracking = isTracking(status);
  return (
    <div role="status" className="grid gap-2 rounded-xl border border-primary/40 bg-primary/10 px-4 py-3 text-sm">
      <div className="flex items-center gap-4">
        <p className="min-w-0 flex-1">
          {info.state === "available" && (
            <>
              <strong className="font-semibold">Quobe {info.version} is available.</strong>{" "}
              <span className="text-muted-foreground">
                {tracking
                  ? "You can install it after this delivery."
                  : "Installing takes a few seconds and restarts Quobe."}
              </span>
            </>
          )}
          {info.state === "downloading" && (
            <span className="tabular">Downloading the update, {formatDownload(info.downloaded, info.total)}…</span>
          )}
          {info.state === "installing" && "Installing. Quobe restarts in a moment."}
        </p>
        {info.state === "available" && (
          <Button size="sm" disabled={tracking} onClick={install}>
            Install and restart
          </Button>
        )}
      </div>
      {error && <ErrorLine>{error}</ErrorLine>}
    </div>
  );
}
