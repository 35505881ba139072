import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import "../styles.css";
import { logDrawingError, PageErrorBoundary } from "../components/page-error";

/** Renders a page's top component into its document's #root, with `fallback` in its place should
 *  it fail to draw. Under `npm run dev`, where no tracker is around, a made-up one answers the
 *  page first. */
export function mount(page: ReactNode, fallback: ReactNode) {
  const root = document.getElementById("root");
  if (!root) throw new Error("The page has no #root element");
  const render = () =>
    // What the boundary catches is logged here, once: React's own report would repeat it.
    createRoot(root, { onCaughtError: logDrawingError }).render(
      <StrictMode>
        <PageErrorBoundary fallback={fallback}>{page}</PageErrorBoundary>
      </StrictMode>,
    );
  if (import.meta.env.DEV && !window.qt?.webChannelTransport) {
    import("../bridge/dev-host").then(({ installDevHost }) => {
      installDevHost(window);
      render();
    });
  } else {
    render();
  }
}
