import { clsx, type ClassValue } from "clsx";
import { extendTailwindMerge, validators } from "tailwind-merge";

export type { ClassValue };

// tailwind-merge knows Tailwind's own utilities; the enter and exit values of our animation
// utilities (styles.css) are added so that a caller's zoom-in-90 replaces a component's zoom-in-95.
const merge = extendTailwindMerge<"enter-opacity" | "enter-scale" | "exit-opacity" | "exit-scale">({
  cacheSize: 8192,
  extend: {
    classGroups: {
      "enter-opacity": [{ "fade-in": [validators.isInteger] }],
      "enter-scale": [{ "zoom-in": [validators.isInteger] }],
      "exit-opacity": [{ "fade-out": [validators.isInteger] }],
      "exit-scale": [{ "zoom-out": [validators.isInteger] }],
    },
  },
});

/** Joins class lists (strings, numbers, arrays, objects of flags) and drops the Tailwind classes
 *  that a later class overrides. */
export function cn(...inputs: ClassValue[]): string {
  return merge(clsx(inputs));
}
