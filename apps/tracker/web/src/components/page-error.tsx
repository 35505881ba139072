import { Component, type ComponentType, type ErrorInfo, type ReactNode } from "react";
import { failureText } from "../bridge/bridge";
import { cn } from "../lib/cn";
import { Button } from "./ui/button";

// `retry` may be a list of the values a part is drawn from, written anew at each drawing.
function sameItems(a: unknown, b: unknown): boolean {
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((item, i) => item === b[i]);
  return a === b;
}

/** Draws `fallback` in place of a page, or a part of one, that failed to draw, so that one value
 *  the page cannot take leaves the player a way out instead of an empty window. It draws its
 *  children again when `retry` (a value, or a list of values) changes: a part drawn from newer
 *  data may draw. */
export class PageErrorBoundary extends Component<
  { fallback: ReactNode; children: ReactNode; retry?: unknown },
  { failed: boolean; retry: unknown }
> {
  state = { failed: false, retry: this.props.retry };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: { retry?: unknown }, state: { retry: unknown }) {
    return sameItems(props.retry, state.retry) ? null : { failed: false, retry: props.retry };
  }

  render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}

/** One part of the main window (a card, a tile, the account box) that breaks alone: should it fail
 *  to draw, a small message takes its place and the rest of the window stays as it was. */
export function PartBoundary({ children, retry, className }: { children: ReactNode; retry?: unknown; className?: string }) {
  return (
    <PageErrorBoundary retry={retry} fallback={<PartErrorMessage className={className} />}>
      {children}
    </PageErrorBoundary>
  );
}

/** `Component` as a part of the main window that breaks alone (see PartBoundary), tried again
 *  whenever `retryOn` of its props changes (by default, any of its props). Wrapped in memo, it
 *  costs nothing more while its props stay the same, as they do for most parts through the pushes
 *  of a drive. */
export function breaksAlone<P extends object>(Component: ComponentType<P>, retryOn: (props: P) => unknown = (props) => props) {
  return function Part(props: P) {
    return (
      <PartBoundary retry={retryOn(props)}>
        <Component {...props} />
      </PartBoundary>
    );
  };
}

/** Writes a drawing failure to the console, which the tracker copies to its error stream. */
export function logDrawingError(error: unknown, info: Pick<ErrorInfo, "componentStack">) {
  const what = error instanceof Error ? (error.stack ?? `${error.name}: ${error.message}`) : failureText(error);
  console.error(`The page could not be drawn: ${what}${info.componentStack ?? ""}`);
}

const reload = () => window.location.reload();

/** What a window that failed to draw says, with the button that loads its page again. */
export function PageErrorMessage({ className }: { className?: string }) {
  return (
    <div role="alert" className={cn("grid justify-items-start gap-1 text-sm", className)}>
      <p className="font-semibold">Quobe couldn't show this window.</p>
      <p className="text-muted-foreground">Reload it to try again. Tracking goes on in the background.</p>
      <Button size="sm" className="mt-2" onClick={reload}>
        Reload
      </Button>
    </div>
  );
}

/** What a part of the main window that failed to draw says in its place. */
export function PartErrorMessage({ className }: { className?: string }) {
  return (
    <div role="alert" className={cn("grid justify-items-start gap-1 rounded-xl border border-destructive/50 bg-card p-4 text-sm", className)}>
      <p className="font-semibold">Quobe couldn't show this part.</p>
      <p className="text-muted-foreground">The rest of the window works. Reload it to try again.</p>
      <Button variant="outline" size="sm" className="mt-2" onClick={reload}>
        Reload
      </Button>
    </div>
  );
}
