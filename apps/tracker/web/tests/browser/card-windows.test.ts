// The cards of the two small windows, the tray panel and the job popup, where the desktop cannot
// show through their windows (the tracker says so: no compositing manager): the card fills the
// window, square and without margin, and the window is asked for the card's height alone; when a
// compositing manager comes, the card floats in its margin again.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { Answer } from "../../src/bridge/fake-host";
import { delivered, linked, summary } from "./fixtures";
import { fileHarness, host, openPage, snap } from "./harness";

const harness = fileHarness();

const windows: { file: string; width: number; fit: string; answers: Record<string, Answer> }[] = [
  {
    file: "tray.html",
    width: 352,
    fit: "tray_panel_fit",
    answers: { get_status: { ok: linked }, get_summary: { ok: summary }, tray_panel_fit: { ok: null } },
  },
  {
    file: "popup.html",
    width: 392,
    fit: "popup_fit",
    answers: { popup_notice: { ok: delivered }, popup_fit: { ok: null }, popup_close: { ok: null } },
  },
];

/** The tracker's word on whether the desktop shows through the window. */
const tell = (page: Page, opaque: boolean) =>
  page.evaluate((value) => {
    (window as unknown as Record<string, unknown>).quobeOpaqueWindow = value;
    window.dispatchEvent(new Event("quobe-opaque-window"));
  }, opaque);

/** The card's place in the window as laid out (the popup's entrance slides it meanwhile). */
const card = (page: Page) =>
  page.locator(".quobe-popup").evaluate((e) => {
    const c = e as HTMLElement;
    return { x: c.offsetLeft, y: c.offsetTop, width: c.offsetWidth, height: c.offsetHeight, radius: getComputedStyle(c).borderRadius };
  });

describe("a card window the desktop cannot show through", () => {
  it.each(windows)("$file: the card fills the window, and floats again once the desktop can", async ({ file, width, fit, answers }) => {
    const page = await openPage(harness(), file, { width, height: 600, host: { answers } });
    const fits = async () => (await host(page).calls(fit)).map((c) => c.args.height as number);
    const floating = await card(page);
    expect(floating).toMatchObject({ x: 16, y: 16, width: width - 32, radius: "16px" });

    await tell(page, true);
    await expect.poll(async () => (await card(page)).radius).toBe("0px");
    const filling = await card(page);
    expect(filling).toMatchObject({ x: 0, y: 0, width });
    await expect.poll(async () => (await fits()).at(-1)).toBe(filling.height);
    await page.setViewportSize({ width, height: filling.height });
    await snap(page, `card-window-opaque-${file.replace(".html", "")}`);

    await tell(page, false);
    await expect.poll(async () => (await card(page)).radius).toBe("16px");
    const again = await card(page);
    expect(again).toMatchObject({ x: 16, y: 16, width: width - 32 });
    await expect.poll(async () => (await fits()).at(-1)).toBe(again.height + 32);
    await page.close();
  });
});
