import { describe, expect, it } from "vitest";
import { buttonVariants } from "../../src/components/ui/button";
import { cn, type ClassValue } from "../../src/lib/cn";

describe("cn", () => {
  it.each<[string, ClassValue[], string]>([
    ["no inputs", [], ""],
    ["an empty string", [""], ""],
    ["only skipped values", [false, null, undefined, 0], ""],
    ["runs of white space", ["a  b\tc"], "a b c"],
    ["an object of flags", ["px-4", { "px-6": true, hidden: false }], "px-6"],
    ["nested arrays and a number", [["p-2", ["p-4", 0]], 7], "p-4 7"],
    ["a later shorthand", ["px-4 py-2 p-6"], "p-6"],
    ["an earlier shorthand", ["p-6 px-4"], "p-6 px-4"],
    ["font size against colour", ["text-lg text-[11px] text-muted-foreground"], "text-[11px] text-muted-foreground"],
    ["colour against arbitrary colour", ["text-signal-ink text-[#a89d90]"], "text-[#a89d90]"],
    ["different modifiers", ["hover:bg-muted dark:hover:bg-muted/50"], "hover:bg-muted dark:hover:bg-muted/50"],
    ["modifiers in another order", ["hover:focus:p-2 focus:hover:p-4"], "focus:hover:p-4"],
    ["order-sensitive modifiers", ["before:hover:p-2 hover:before:p-4"], "before:hover:p-2 hover:before:p-4"],
    ["important against plain", ["p-2 !p-4"], "p-2 !p-4"],
    ["size over width and height", ["h-10 size-8"], "size-8"],
    ["a caller's icon size", ["size-4", "size-3"], "size-3"],
    ["radius over a corner", ["rounded-tl-md rounded-lg"], "rounded-lg"],
    ["inset over a side", ["top-1/2 inset-0"], "inset-0"],
    ["a negative value", ["-translate-x-1/2 translate-x-2"], "translate-x-2"],
    ["size with line height", ["leading-9 text-lg/7"], "text-lg/7"],
    ["a shadow variable", ["shadow-md shadow-(--float-shadow)"], "shadow-(--float-shadow)"],
    ["arbitrary properties", ["[mask-type:alpha] [mask-type:luminance]"], "[mask-type:luminance]"],
    ["our own classes", ["tabular group/button", "tabular"], "tabular group/button tabular"],
    ["our animation values", ["data-open:zoom-in-95", "data-open:zoom-in-90"], "data-open:zoom-in-90"],
    ["a lone !", ["!"], "!"],
    ["a lone -", ["-"], "-"],
    ["a bracketed word", ["[foo]"], "[foo]"],
  ])("%s", (_name, inputs, expected) => {
    expect(cn(...inputs)).toBe(expected);
  });

  it("returns a clean text as it came", () => {
    const text = "a b";
    expect(cn(text)).toBe(text);
  });

  it("lets a caller's text colour replace a button variant's, but not its text size", () => {
    const classes = cn(buttonVariants({ variant: "destructive" }), "text-foreground").split(" ");
    expect(classes).toContain("text-foreground");
    expect(classes).toContain("text-sm");
    expect(classes).not.toContain("text-destructive");
  });
});
