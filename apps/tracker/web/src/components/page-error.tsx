import { Component, type ErrorInfo, type ReactNode } from "react";
import { failureText } from "../bridge/bridge";
import { cn } from "../lib/cn";
import { Button } from "./ui/button";

/** Draws `fallback` in place of a page that failed to draw, so that one value the page cannot
 *  take leaves the player a way out instead of an empty window. */
export class PageErrorBoundary extends Component<{ fallback: ReactNode; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}

/** Writes a drawing failure to the console, which the tracker copies to its error stream. */
export function logDrawingError(error: unknown, info: Pick<ErrorInfo, "componentStack">) {
  const what = error instanceof Error ? (error.stack ?? `${error.name}: ${error.message}`) : failureText(error);
  console.error(`The page could not be drawn: ${what}${info.componentStack ?? ""}`);
}

/** What a window that failed to draw says, with the button that loads its page again. */
export function PageErrorMessage({ className }: { className?: string }) {
  return (
    <div role="alert" className={cn("grid justify-items-start gap-1 text-sm", className)}>
      <p className="font-semibold">Quobe couldn't show this window.</p>
      <p className="text-muted-foreground">Reload it to try again. Tracking goes on in the background.</p>
      <Button size="sm" className="mt-2" onClick={() => window.location.reload()}>
        Reload
      </Button>
    </div>
  );
}
