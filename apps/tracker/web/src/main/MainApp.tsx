import { useEffect, useRef, useState } from "react";
import { PageErrorMessage } from "../components/page-error";
import { Logo } from "../components/ui/logo";
import { StatusStore } from "../lib/status-store";
import { useStore } from "../lib/store";
import { AppShell } from "./AppShell";
import { Card } from "./widgets";

/** "Starting…" until the tracker's first status arrives; its failure in its place. */
export function LoadingScreen({ store, error }: { store: StatusStore; error: string | null }) {
  const asked = useRef(false);

  useEffect(() => {
    // Once per page, also when a development build mounts the component twice.
    if (asked.current) return;
    asked.current = true;
    void store.read();
  }, [store]);

  return (
    <div className="grid h-full place-items-center p-6">
      {error === null ? (
        <p className="text-sm text-muted-foreground">Starting…</p>
      ) : (
        <p role="alert" className="max-w-md text-center text-sm whitespace-pre-line text-destructive">
          {error}
        </p>
      )}
    </div>
  );
}

/** The main window's page. */
export function MainApp() {
  const [store] = useState(() => new StatusStore());
  const { status, error } = useStore(store);
  return status ? <AppShell status={status} store={store} /> : <LoadingScreen store={store} error={error} />;
}

/** The main window when its page failed to draw. */
export function MainError() {
  return (
    <div className="grid h-full place-items-center p-6">
      <Card className="grid w-full max-w-md gap-4 p-6">
        <div className="flex items-center gap-2">
          <Logo className="size-5" />
          <span className="font-display text-base font-semibold">Quobe</span>
        </div>
        <PageErrorMessage />
      </Card>
    </div>
  );
}
