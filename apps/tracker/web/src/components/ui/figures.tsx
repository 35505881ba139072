import type { ReactNode } from "react";

// A figure as the formatters write it: a number with its groups, the currency before it and the
// unit after it. The groups are set apart by plain spaces, where a line could break.
const FIGURE = /(?:[€$] )?-?\d+(?: \d{3})*(?:[.,]\d+)?(?: (?:km\/h|km|mph|mi|l\/100 km|gal|mpg|l|t|%)(?![\p{L}/]))?/gu;

/** `text` with each figure in it kept on one line; the text itself stays as it is. */
export function figures(text: string): ReactNode {
  const parts: ReactNode[] = [];
  let done = 0;
  for (const match of text.matchAll(FIGURE)) {
    if (!match[0].includes(" ")) continue;
    parts.push(
      text.slice(done, match.index),
      <span key={match.index} className="whitespace-nowrap">
        {match[0]}
      </span>,
    );
    done = match.index + match[0].length;
  }
  if (done === 0) return text;
  parts.push(text.slice(done));
  return parts;
}
