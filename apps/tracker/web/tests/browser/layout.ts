// Checks of how a page is laid out, run inside the page. Each function stands alone (no imports, no
// closures), so that the desktop tests can run the same checks in the program's own web engine:
// they compile this file as the harness compiles the fake host.

/** What of `selector` leaves its box: elements that reach past its border (sideways only unless
 *  `vertical`), and elements whose content spills out of them unclipped and past that border. What
 *  an element clips (a cut label, a scrolled list) is not looked at, nor what is only decoration
 *  or only there for assistive technology (hidden from it, or clipped to nothing). Empty when all
 *  fits. */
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
    const style = getComputedStyle(element);
    if (element.getAttribute("aria-hidden") === "true" || style.clip !== "auto" || style.clipPath !== "none") {
      skipped.push(element);
      continue;
    }
    const box = element.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) continue;
    const outside =
      box.left < left - 0.5 || box.right > right + 0.5 || (vertical && (box.top < top - 0.5 || box.bottom > bottom + 0.5));
    if (outside) {
      found.push(`${name(element)} reaches outside`);
      skipped.push(element);
      continue;
    }
    if (style.overflowX !== "visible") {
      skipped.push(element);
      // Clipped without a word about it: a cut label ends in an ellipsis, a box that scrolls can
      // be scrolled, but this one hides part of what it holds.
      const scrolls = style.overflowX === "auto" || style.overflowX === "scroll";
      if (!scrolls && style.textOverflow !== "ellipsis" && element.scrollWidth > element.clientWidth + 1) {
        found.push(`${name(element)} hides what it holds`);
      }
    } else if (
      element instanceof HTMLElement &&
      style.display !== "inline" &&
      element.scrollWidth > element.clientWidth + 1 &&
      box.left + element.clientLeft + element.scrollWidth > right + 0.5
    ) {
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

/** Boxes of the window that scroll sideways, the window itself included: their content is wider
 *  than they are and they show a horizontal scroll bar for it (or would, were it not hidden).
 *  Empty when nothing does. */
export function sidewaysScrolling(): string[] {
  const found: string[] = [];
  const root = document.scrollingElement ?? document.documentElement;
  if (root.scrollWidth > root.clientWidth + 1) found.push(`the window (${root.scrollWidth} px wide in ${root.clientWidth})`);
  for (const element of document.body.querySelectorAll("*")) {
    const style = getComputedStyle(element);
    if (style.overflowX !== "auto" && style.overflowX !== "scroll") continue;
    if (element.scrollWidth > element.clientWidth + 1) {
      found.push(`${element.tagName.toLowerCase()} "${(element.textContent ?? "").trim().slice(0, 40)}" (${element.scrollWidth} px wide in ${element.clientWidth})`);
    }
  }
  return found;
}

/** Texts in the window that tell of a value that was missing or unreadable rather than of the
 *  value: "NaN", "undefined", "null", "[object Object]", and the first day of 1970 that a missing
 *  time turns into. */
export function missingShown(): string[] {
  const text = document.body.innerText;
  return [...text.matchAll(/\bNaN\b|\bundefined\b|\bnull\b|\[object \w+\]|\b1 Jan\b|\b1970\b/g)].map((m) => {
    const at = m.index!;
    return text.slice(Math.max(0, at - 30), at + m[0].length + 10).replace(/\s+/g, " ");
  });
}

/** Figures in the window that no value of the tracker or the web service should come to: an
 *  infinity, a number in exponent form (1e+308), a percentage below 0 or above 100, and a figure
 *  of more than eight digits. */
export function offFigures(): string[] {
  const text = document.body.innerText;
  const around = (at: number, length: number) => text.slice(Math.max(0, at - 20), at + length + 10).replace(/\s+/g, " ");
  const found: string[] = [];
  for (const m of text.matchAll(/Infinity|\d[eE][+-]?\d/g)) found.push(around(m.index!, m[0].length));
  for (const m of text.matchAll(/(-?[\d,.]+) %/g)) {
    const percent = Number(m[1].replace(/,/g, ""));
    if (!(percent >= 0 && percent <= 100)) found.push(around(m.index!, m[0].length));
  }
  for (const m of text.matchAll(/\d{1,3}(?: \d{3})+|\d+/g)) {
    if (m[0].replace(/ /g, "").length > 8) found.push(around(m.index!, m[0].length));
  }
  return found;
}

/** Boxes that a script has scrolled though the player cannot: their overflow is hidden, and the
 *  window's own too (the pages' body scrolls not). What lies out of view in them is out of reach. */
export function scrolledHidden(): string[] {
  const boxes = [document.scrollingElement ?? document.documentElement, ...document.body.querySelectorAll("*")];
  return boxes
    .filter((box) => {
      if (box.scrollTop === 0 && box.scrollLeft === 0) return false;
      if (box === document.scrollingElement) return getComputedStyle(document.body).overflow !== "visible";
      const style = getComputedStyle(box);
      return ![style.overflowX, style.overflowY].some((overflow) => overflow === "auto" || overflow === "scroll");
    })
    .map((box) => `${box.tagName.toLowerCase()} "${(box.textContent ?? "").trim().slice(0, 40)}"`);
}

/** Words under `selector` that a line break splits, as when a badge beside a long name is squeezed
 *  into a column of letters. Only words of up to 24 characters are looked at: a longer one, such
 *  as a name of 200 letters without a space, may break where its box ends. */
export function brokenWords(selector: string): string[] {
  const root = document.querySelector(selector);
  if (!root) return [`nothing matches ${selector}`];
  const found: string[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let text = walker.nextNode() as Text | null; text; text = walker.nextNode() as Text | null) {
    for (const word of text.data.matchAll(/\S+/g)) {
      if (word[0].length < 2 || word[0].length > 24) continue;
      const range = document.createRange();
      range.setStart(text, word.index!);
      range.setEnd(text, word.index! + word[0].length);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      if (lines.size > 1) found.push(word[0]);
    }
  }
  return found;
}

/** Texts under `selector` of up to 24 characters that are cut with an ellipsis: only a long name
 *  should need cutting, as when a city of 200 letters shares a line with a short one. */
export function cutShortTexts(selector: string): string[] {
  const root = document.querySelector(selector);
  if (!root) return [`nothing matches ${selector}`];
  return [...root.querySelectorAll("*")]
    .filter((e) => getComputedStyle(e).textOverflow === "ellipsis" && e.scrollWidth > e.clientWidth + 1)
    .map((e) => (e.textContent ?? "").trim())
    .filter((text) => text.length <= 24);
}

/** Routes whose parts stand apart: more than 16 pixels between the start, the arrow read as "to",
 *  and the end, as when the arrow's column takes the line's free width. */
export function looseRoutes(): string[] {
  return [...document.querySelectorAll('[role="img"][aria-label="to"]')].flatMap((arrow) => {
    const [from, to] = [arrow.previousElementSibling, arrow.nextElementSibling];
    if (!from || !to) return [];
    const box = (e: Element) => e.getBoundingClientRect();
    const gaps = [box(arrow).left - box(from).right, box(to).left - box(arrow).right];
    return gaps.some((gap) => gap > 16) ? [`${from.textContent} to ${to.textContent}: ${gaps.map(Math.round).join(" and ")} px apart`] : [];
  });
}
