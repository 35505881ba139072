// Checks of how a page is laid out, run inside the page. Each function stands alone (no imports, no
// closures), so that the desktop tests can run the same checks in the program's own web engine:
// they compile this file as the harness compiles the fake host.

/** What of `selector` leaves its box: elements that reach past its border (sideways only unless
 *  `vertical`), and elements whose content spills out of them unclipped. What an element clips
 *  (a cut label, a scrolled list) is not looked at. Empty when all fits. */
export function overflowing({ selector, vertical = true }: { selector: string; vertical?: boolean }): string[] {
  const container = document.querySelector(selector);
  if (!container) return [`nothing matches ${selector}`];
  const outer = container.getBoundingClientRect();
  const left = outer.left + container.clientLeft;
  const top = outer.top + container.clientTop;
  const right = left + container.clientWidth;
  const bottom = top + container.clientHeight;
  const name = (e: Element) => `${e.tagName.toLowerCase()} "${(e.textContent ?? "").trim().slice(0, 40)}"`;
  const found: string[] = [];
  // Only the outermost of the elements that leave: what they hold goes with them.
  const skipped: Element[] = [];
  for (const element of container.querySelectorAll("*")) {
    if (skipped.some((outer) => outer.contains(element))) continue;
    const box = element.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) continue;
    const outside =
      box.left < left - 0.5 || box.right > right + 0.5 || (vertical && (box.top < top - 0.5 || box.bottom > bottom + 0.5));
    if (outside) {
      found.push(`${name(element)} reaches outside`);
      skipped.push(element);
      continue;
    }
    const style = getComputedStyle(element);
    if (style.overflowX !== "visible") skipped.push(element);
    else if (element instanceof HTMLElement && style.display !== "inline" && element.scrollWidth > element.clientWidth + 1) {
      found.push(`${name(element)} spills out`);
    }
  }
  return found;
}

/** Figures under `selector` that a line break splits ("12 427 424 mi" with "12" at the end of a
 *  line): a number with its groups, the currency before it and the unit after it. */
export function splitFigures(selector: string): string[] {
  const figure = /(?:[€$] )?-?\d{1,3}(?: \d{3})*(?:[.,]\d+)?(?: (?:km\/h|km|mph|mi|l\/100 km|gal|mpg|l|t|%)(?![\p{L}/]))?/gu;
  const root = document.querySelector(selector);
  if (!root) return [`nothing matches ${selector}`];
  const found: string[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node as HTMLElement;
    // The figures of one block of text, which may run across several inline elements.
    if (getComputedStyle(element).display === "inline" || !element.innerText) continue;
    const texts: { node: Text; start: number }[] = [];
    let whole = "";
    const inline = document.createTreeWalker(element, NodeFilter.SHOW_TEXT, {
      acceptNode: (text) => {
        for (let up = text.parentElement; up && up !== element; up = up.parentElement) {
          if (getComputedStyle(up).display !== "inline") return NodeFilter.FILTER_REJECT;
        }
        return NodeFilter.FILTER_ACCEPT;
      },
    });
    for (let text = inline.nextNode() as Text | null; text; text = inline.nextNode() as Text | null) {
      texts.push({ node: text, start: whole.length });
      whole += text.data;
    }
    const at = (offset: number): [Text, number] => {
      const holder = texts.findLast((t) => t.start <= offset) ?? texts[0];
      return [holder.node, Math.min(offset - holder.start, holder.node.data.length)];
    };
    for (const match of whole.matchAll(figure)) {
      if (!match[0].includes(" ")) continue;
      const range = document.createRange();
      range.setStart(...at(match.index!));
      range.setEnd(...at(match.index! + match[0].length));
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.bottom)));
      if (lines.size > 1) found.push(match[0]);
    }
  }
  return found;
}

/** Buttons that hold more than a button may: flow content (a paragraph, a list, a block) or other
 *  controls. Browsers draw them all the same, but the page is then no valid HTML. */
export function invalidButtons(): string[] {
  const notPhrasing = "address, article, aside, blockquote, div, dl, dt, dd, fieldset, figure, footer, form, h1, h2, h3, h4, h5, h6, header, hr, li, main, nav, ol, p, pre, section, table, ul";
  const interactive = "a[href], button, details, input, label, select, textarea, [tabindex]";
  return [...document.querySelectorAll("button")].flatMap((button) =>
    [...button.querySelectorAll(`${notPhrasing}, ${interactive}`)].map(
      (inner) => `${inner.tagName.toLowerCase()} in button "${(button.textContent ?? "").trim().slice(0, 40)}"`,
    ),
  );
}

/** How the scroll bar of the element at `selector` looks in `png`, a screenshot of the whole page
 *  (base64): its width, and the brightest grey in its strip (0 black to 255 white). */
export async function scrollbarLook({ selector, png }: { selector: string; png: string }) {
  const element = document.querySelector(selector) as HTMLElement;
  const style = getComputedStyle(element);
  const border = parseFloat(style.borderRightWidth);
  const width = element.offsetWidth - element.clientWidth - parseFloat(style.borderLeftWidth) - border;
  if (width <= 0) return { width: 0, brightest: 0 };
  const image = await createImageBitmap(new Blob([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], { type: "image/png" }));
  const canvas = new OffscreenCanvas(image.width, image.height);
  const context = canvas.getContext("2d")!;
  context.drawImage(image, 0, 0);
  // Screenshots are in device pixels.
  const scale = image.width / window.innerWidth;
  const box = element.getBoundingClientRect();
  const left = Math.round((box.right - border - width) * scale);
  const { data } = context.getImageData(left, Math.round(box.top * scale), Math.round(width * scale), Math.round(element.clientHeight * scale));
  let brightest = 0;
  for (let i = 0; i < data.length; i += 4) brightest = Math.max(brightest, Math.round((data[i] + data[i + 1] + data[i + 2]) / 3));
  return { width, brightest };
}
