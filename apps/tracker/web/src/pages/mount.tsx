import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import "../styles.css";

/** Renders a page's top component into its document's #root. Under `npm run dev`, where no
 *  tracker is around, a made-up one answers the page first. */
export function mount(page: ReactNode) {
  const root = document.getElementById("root");
  if (!root) throw new Error("The page has no #root element");
  const render = () => createRoot(root).render(<StrictMode>{page}</StrictMode>);
  if (import.meta.env.DEV && !window.qt?.webChannelTransport) {
    import("../bridge/dev-host").then(({ installDevHost }) => {
      installDevHost(window);
      render();
    });
  } else {
    render();
  }
}
