// The program shows the pages in its own web engine, Qt 6.4's QtWebEngine: Chromium 102. That
// engine drops, without a word, every declaration, selector or query it does not know, while a
// current browser, where the pages are written and tested, shows them all. These tests read the
// built stylesheet and fail on anything Chromium 102 would drop unless a form it knows comes first:
// a plain colour before the same colour behind `@supports (color: color-mix(...))`, or a hex colour
// before its lab() form in the same rule. What the engine knows is MDN's browser data.
import { readdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import type { CompatData, Identifier } from "@mdn/browser-compat-data/types";
import postcss, { type ChildNode, type Declaration, type Rule } from "postcss";
import { describe, expect, it } from "vitest";
import { dist } from "./harness";

const ENGINE = 102;

const bcd = createRequire(import.meta.url)("@mdn/browser-compat-data") as CompatData;

function feature(path: string): Identifier {
  let node: unknown = bcd;
  for (const key of path.split(".")) node = (node as Record<string, unknown> | undefined)?.[key];
  // A key that the data renamed or dropped must not pass as a feature the engine has.
  if ((node as Identifier | undefined)?.__compat === undefined) throw new Error(`no browser data for ${path}`);
  return node as Identifier;
}

const version = (v: string | false | undefined) =>
  typeof v === "string" ? Number.parseFloat(v.replace("≤", "")) || Number.POSITIVE_INFINITY : null;

/** The Chromium versions that parse the feature unprefixed (a partial implementation parses too). */
function chromiumSpans(data: Identifier): { from: number; until: number }[] {
  const support = data.__compat?.support.chrome;
  const statements = support === undefined ? [] : Array.isArray(support) ? support : [support];
  return statements
    .filter((s) => !s.prefix && !s.alternative_name && !s.flags && version(s.version_added) !== null)
    .map((s) => ({
      from: version(s.version_added)!,
      until: version(s.version_removed) ?? Number.POSITIVE_INFINITY,
    }));
}

/** Why the engine lacks the feature ("the scale property, Chromium 104"), or null when it has it. */
function lacking(path: string, label: string): string | null {
  const spans = chromiumSpans(feature(path));
  if (spans.some((span) => span.from <= ENGINE && ENGINE < span.until)) return null;
  const since = Math.min(...spans.filter((span) => span.from > ENGINE).map((span) => span.from));
  return `${label}, ${Number.isFinite(since) ? `Chromium ${since}` : "not in Chromium"}`;
}

// Strings, url() contents and escaped characters of class names say nothing about the syntax.
function bare(text: string): string {
  return text
    .replace(/\\./g, "_")
    .replace(/"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'/g, '""')
    .replace(/url\([^)]*\)/gi, "url()");
}

const vendor = (name: string) => /^-(webkit|moz|ms|o)-/i.test(name);
const otherEngine = (name: string) => /^-(moz|ms|o)-/i.test(name);

// Functions that the data files under properties rather than under value types.
const FUNCTION_PATHS: Record<string, string> = {
  rgba: "css.types.color.rgb",
  hsla: "css.types.color.hsl",
  repeat: "css.properties.grid-template-columns.repeat",
  minmax: "css.properties.grid-template-columns.minmax",
  "fit-content": "css.properties.grid-template-columns.fit-content",
};

const functionPaths = new Map<string, string | null>();

function functionPath(name: string): string | null {
  if (!functionPaths.has(name)) functionPaths.set(name, searchFunction(name));
  return functionPaths.get(name)!;
}

function searchFunction(name: string): string | null {
  if (FUNCTION_PATHS[name]) return FUNCTION_PATHS[name];
  // Colour functions first: color() is also the name of the colour type itself.
  const colors = (bcd.css.types as Record<string, Identifier>).color as Record<string, Identifier>;
  if (name !== "__compat" && colors[name]?.__compat) return `css.types.color.${name}`;
  const queue: [Record<string, unknown>, string][] = [[bcd.css.types as Record<string, unknown>, "css.types"]];
  while (queue.length > 0) {
    const [node, path] = queue.shift()!;
    for (const [key, child] of Object.entries(node)) {
      if (key === "__compat") continue;
      if (key === name && (child as Identifier).__compat) return `${path}.${key}`;
      queue.push([child as Record<string, unknown>, `${path}.${key}`]);
    }
  }
  return null;
}

function lengthUnitPath(unit: string): string | null {
  const lengths = (bcd.css.types as Record<string, Identifier>).length as Record<string, Identifier>;
  if (lengths[unit]?.__compat) return `css.types.length.${unit}`;
  const sized = /^(s|l|d)v(h|w|i|b|min|max)$/.exec(unit);
  if (sized) {
    const kind = { s: "small", l: "large", d: "dynamic" }[sized[1] as "s" | "l" | "d"];
    return `css.types.length.viewport_percentage_units_${kind}`;
  }
  if (/^cq(h|w|i|b|min|max)$/.test(unit)) return "css.types.length.container_query_length_units";
  return null;
}

// Value forms that no function or unit name gives away.
const VALUE_FORMS: [RegExp, string, string][] = [
  [
    /gradient\((?:[^()]|\([^()]*\))*?\bin\s+[a-z]/i,
    "css.types.gradient.linear-gradient.interpolation_color_space",
    "a gradient's colour space",
  ],
  [
    /\b(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch|color)\(\s*from\s/i,
    "css.types.color.rgb.relative_syntax",
    "a relative colour",
  ],
];

function valueLacks(value: string): string[] {
  const text = bare(value);
  const found = new Set<string>();
  for (const [, name] of text.matchAll(/(?<![\w-])(-?[a-z][\w-]*)\(/gi)) {
    if (vendor(name)) continue;
    const path = functionPath(name) ?? functionPath(name.toLowerCase());
    const why = path === null ? `${name}(), which the check does not know` : lacking(path, `${name}()`);
    if (why) found.add(why);
  }
  for (const [, unit] of text.matchAll(/(?<![\w.#-])[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?([a-z]+)\b/gi)) {
    const path = lengthUnitPath(unit.toLowerCase());
    const why = path && lacking(path, `the ${unit} unit`);
    if (why) found.add(why);
  }
  for (const [pattern, path, label] of VALUE_FORMS) {
    const why = pattern.test(text) && lacking(path, label);
    if (why) found.add(why);
  }
  return [...found];
}

function propertyLacks(property: string): string | null {
  const data = (bcd.css.properties as Record<string, Identifier>)[property];
  if (!data?.__compat) return `the ${property} property, which the browser data does not know`;
  return lacking(`css.properties.${property}`, `the ${property} property`);
}

/** What the engine lacks in one selector; null for one written for another engine. */
function selectorLacks(selector: string): string[] | null {
  const text = bare(selector).replace(/\[[^\]]*\]/g, "[]");
  const found: string[] = [];
  for (const [, colons, name] of text.matchAll(/(::?)(-?[a-z][\w-]*)/gi)) {
    if (otherEngine(name)) return null;
    if (vendor(name)) continue;
    const data = (bcd.css.selectors as Record<string, Identifier>)[name.toLowerCase()];
    const why = data?.__compat
      ? lacking(`css.selectors.${name.toLowerCase()}`, `${colons}${name}`)
      : `${colons}${name}, which the browser data does not know`;
    if (why) found.push(why);
  }
  const nesting = text.includes("&") && lacking("css.selectors.nesting", "nesting");
  if (nesting) found.push(nesting);
  return found;
}

interface Drop {
  /** The enclosing at-rules and the selector, or the at-rule itself. */
  where: string;
  /** The declaration, when one is dropped rather than a rule. */
  declaration?: string;
  why: string[];
}

/** Everything in the stylesheet that Chromium 102 drops with nothing it knows standing before it. */
function drops(css: string): Drop[] {
  const found: Drop[] = [];
  // Declarations the engine takes, by context (without @supports), selector and property: a later
  // one that it drops, guarded or not, leaves that one in force.
  const taken = new Map<string, string>();

  function visit(node: ChildNode, context: string[], guarded: boolean): void {
    if (node.type === "atrule") {
      const name = node.name.toLowerCase();
      if (vendor(name)) return;
      const at = `@${node.name} ${node.params}`.trim();
      const known = (bcd.css["at-rules"] as Record<string, Identifier>)[name];
      const why = known?.__compat
        ? lacking(`css.at-rules.${name}`, `@${name}`)
        : `@${name}, which the browser data does not know`;
      if (why) return void found.push({ where: [...context, at].join(" "), why: [why] });
      if (name === "media" && /\([^()]*[<>=][^()]*\)/.test(node.params)) {
        const range = lacking("css.at-rules.media.range_syntax", "a range media query");
        if (range) return void found.push({ where: [...context, at].join(" "), why: [range] });
      }
      // Descriptors are not properties; the fonts and registered properties are older than the engine.
      if (name === "font-face" || name === "property") return;
      const inner = name === "supports" ? context : [...context, at];
      node.each((child) => visit(child, inner, guarded || name === "supports"));
      return;
    }
    if (node.type === "rule") visitRule(node, context, guarded);
  }

  function visitRule(rule: Rule, context: string[], guarded: boolean): void {
    const where = [...context, rule.selector].join(" ");
    const parent = rule.parent;
    const inKeyframes = parent?.type === "atrule" && /keyframes$/i.test((parent as { name: string }).name);
    if (!inKeyframes) {
      const lists = rule.selectors.map(selectorLacks);
      // Left to the engine it is written for.
      if (lists.every((list) => list === null)) return;
      const why = new Set(lists.flatMap((list) => list ?? ["a selector for another engine"]));
      const nesting = parent?.type === "rule" && lacking("css.selectors.nesting", "nesting");
      if (nesting) why.add(nesting);
      if (why.size > 0) return void found.push({ where, why: [...why] });
    }
    rule.each((child) => {
      if (child.type === "decl") visitDeclaration(child, where, guarded);
      else visit(child, [...context, rule.selector], guarded);
    });
  }

  function visitDeclaration(decl: Declaration, where: string, guarded: boolean): void {
    const property = decl.prop.toLowerCase();
    if (vendor(property)) return;
    const custom = property.startsWith("--");
    const why = [...(custom ? [] : [propertyLacks(property)]), ...valueLacks(decl.value)].filter(
      (reason): reason is string => reason !== null,
    );
    const key = `${where}\u0000${property}`;
    if (why.length === 0) return void taken.set(key, decl.value.trim());
    // A custom property takes any value, the engine's unknown ones too: the form it cannot use wins
    // over an earlier one unless the engine skips it behind a guard.
    const fallback = taken.get(key);
    if (fallback !== undefined && (!custom || guarded)) {
      // What Tailwind puts first for a translucent colour it cannot work out: the colour unmixed.
      if (!/^var\([^()]*\)$/.test(fallback) || !decl.value.includes(fallback)) return;
      why.push(`the form before it, ${fallback}, is the colour unmixed`);
    }
    found.push({ where, declaration: `${decl.prop}: ${decl.value}`, why });
  }

  postcss.parse(css).each((node) => visit(node, [], false));
  return found;
}

const builtStylesheets = () =>
  readdirSync(join(dist, "assets"))
    .filter((file) => file.endsWith(".css"))
    .map((file) => ({ file, css: readFileSync(join(dist, "assets", file), "utf8") }));

// Tailwind's reset sizes date and time fields by their line height; the pages have none.
const NOT_ON_THE_PAGES = [{ selector: "::-webkit-date-and-time-value", declaration: "min-height: 1lh" }];
const onThePages = (d: Drop) =>
  !NOT_ON_THE_PAGES.some((n) => d.declaration === n.declaration && d.where.split(" ").at(-1) === n.selector);

describe("what the program's web engine drops", () => {
  // Tailwind's way of thinning a colour, behind the guard it writes for the engines that know it.
  const guard = (rules: string) => `@supports (color:color-mix(in lab,red,red)){${rules}}`;
  const mix = (selector: string, colour: string) =>
    guard(`${selector}{background-color:color-mix(in oklab,${colour} 50%,transparent)}`);

  it.each([
    ["the scale property", ".a:active{scale:.97}", "the scale property, Chromium 104"],
    ["the translate property", ".a{translate:-50% -50%}", "the translate property, Chromium 104"],
    ["a zoom in a keyframe", "@keyframes k{from{scale:.95}}", "the scale property, Chromium 104"],
    ["balanced headings", "h1{text-wrap:balance}", "the text-wrap property, Chromium 114"],
    ["an oklab() colour alone", ".a{border-color:oklab(78% .05 .15/.35)}", "oklab(), Chromium 111"],
    ["a mix with nothing before it", mix(".a", "var(--m)"), "color-mix(), Chromium 111"],
    [
      "a mix whose plain colour is for another state",
      `.a{background-color:#261d1780}${mix(".a:hover", "var(--m)")}`,
      "color-mix(), Chromium 111",
    ],
    [
      "a mix whose plain colour is outside its media query",
      `.a:hover{background-color:#261d1780}@media (hover:hover){${mix(".a:hover", "var(--m)")}}`,
      "color-mix(), Chromium 111",
    ],
    [
      "a mix whose form before it is the colour unmixed",
      `.a{background-color:var(--m)}${mix(".a", "var(--m)")}`,
      "the form before it, var(--m), is the colour unmixed",
    ],
    [
      "a mix held by a custom property",
      ":root{--hover:#2d1d19;--hover:color-mix(in oklab,#ef6b66 10%,#1b1511)}",
      "color-mix(), Chromium 111",
    ],
    ["a range media query", "@media (width>=40rem){.a{height:2rem}}", "a range media query, Chromium 104"],
    ["the line-height unit", ".a{min-height:1lh}", "the lh unit, Chromium 109"],
    ["a dynamic viewport unit", ".a{height:100dvh}", "the dvh unit, Chromium 108"],
    [
      "a gradient in oklab",
      ".a{background-image:linear-gradient(to right in oklab,red,blue)}",
      "a gradient's colour space, Chromium 111",
    ],
    ["a relative colour", ".a{color:rgb(from red r g b/.5)}", "a relative colour, Chromium 119"],
    ["a parent selector", ".a:has(>img){display:none}", ":has, Chromium 105"],
    ["a nested rule", ".a{color:red;&:hover{color:blue}}", "nesting, Chromium 112"],
    ["a container query", "@container (width>20rem){.a{display:none}}", "@container, Chromium 105"],
    ["a start style", "@starting-style{.a{opacity:0}}", "@starting-style, Chromium 117"],
    ["a list with another engine's selector", ".a,.b:-moz-focusring{outline:auto}", "a selector for another engine"],
  ])("%s", (_, css, why) => {
    expect(drops(css)).toEqual([expect.objectContaining({ why: expect.arrayContaining([why]) })]);
  });

  it.each([
    ["a mix with its plain colour first", `.a:hover{background-color:#261d1780}${mix(".a:hover", "var(--m)")}`],
    [
      "the same inside a media query",
      `@media (hover:hover){.a:hover{background-color:#fff}${mix(".a:hover", "var(--color-white)")}}`,
    ],
    ["a lab() colour after its hex form", ".a{border-color:#f5a52459;border-color:lab(74.4% 23.7 71.6/.35)}"],
    [
      "a custom property's newer form behind a guard",
      `:root{--c:#f5a52480}${guard(":root{--c:color-mix(in oklab,#f5a524 50%,transparent)}")}`,
    ],
    ["a zoom by transform", "@keyframes k{from{transform:scale(var(--s,1))}}.a:active{transform:scale(.97)}"],
    ["a width media query", "@media (min-width:40rem){.a{height:2rem}}"],
    [":where(), :not() and layers", "@layer base{[hidden]:where(:not([hidden=until-found])){display:none!important}}"],
    ["another engine's own rules and properties", ":-moz-focusring{outline:auto}.a{-moz-osx-font-smoothing:grayscale}"],
    [
      "escaped class names and strings",
      '.hover\\:bg-white\\/10:hover{background-color:#ffffff1a}.a::after{content:"oklab(1 2 3) 1lh"}',
    ],
  ])("keeps %s", (_, css) => {
    expect(drops(css)).toEqual([]);
  });

  it("finds nothing in the built stylesheet", () => {
    const sheets = builtStylesheets();
    expect(sheets.map((sheet) => sheet.file)).not.toEqual([]);
    for (const { file, css } of sheets) {
      expect(drops(css).filter(onThePages), file).toEqual([]);
    }
  });
});
