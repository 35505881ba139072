// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState, type ReactElement } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  AlertDialog,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "../../src/components/ui/alert-dialog";
import { Button } from "../../src/components/ui/button";
import { Checkbox } from "../../src/components/ui/checkbox";
import { figures } from "../../src/components/ui/figures";
import { GameBadge } from "../../src/components/ui/game-badge";
import { Logo } from "../../src/components/ui/logo";
import { Route } from "../../src/components/ui/route";
import { Skeleton } from "../../src/components/ui/skeleton";

afterEach(cleanup);

const classesOf = (element: Element) => (element.getAttribute("class") ?? "").split(" ");

describe("a caller's className is merged last", () => {
  it.each<[string, ReactElement, string, string]>([
    ["Button", <Button className="px-6">Go</Button>, "px-4", "px-6"],
    ["small Button", <Button size="sm" className="h-12">Go</Button>, "h-9", "h-12"],
    ["Checkbox", <Checkbox className="size-5" />, "size-4", "size-5"],
    ["Skeleton", <Skeleton className="rounded-full" />, "rounded-md", "rounded-full"],
    ["GameBadge", <GameBadge game="ETS2" className="h-6" />, "h-5", "h-6"],
    ["Logo", <Logo className="size-5" />, "size-6", "size-5"],
    ["Route", <Route from="Lyon" to="Genève" className="items-start" />, "items-center", "items-start"],
  ])("%s", (_name, element, replaced, given) => {
    const { container } = render(element);
    const classes = classesOf(container.firstElementChild!);
    expect(classes).toContain(given);
    expect(classes).not.toContain(replaced);
  });
});

describe("Button", () => {
  it("is a native button that passes its properties on and marks its slot", () => {
    const onClick = vi.fn();
    render(
      <Button type="submit" aria-label="Send the queued jobs" onClick={onClick}>
        Send now
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Send the queued jobs" });
    expect(button.tagName).toBe("BUTTON");
    expect(button.getAttribute("type")).toBe("submit");
    expect(button.dataset.slot).toBe("button");
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it("does not react while disabled", () => {
    const onClick = vi.fn();
    render(
      <Button disabled onClick={onClick}>
        Send now
      </Button>,
    );
    fireEvent.click(screen.getByRole("button"));
    expect(onClick).not.toHaveBeenCalled();
  });

  it.each([
    [{}, ["bg-primary", "h-10"]],
    [{ variant: "outline" as const }, ["border-control-border", "bg-card"]],
    [{ variant: "ghost" as const, size: "sm" as const }, ["hover:bg-muted/50", "h-9", "sm:h-8"]],
    [{ variant: "destructive" as const }, ["text-destructive", "focus-visible:ring-destructive"]],
  ])("variant and size %o pick their classes", (props, expected) => {
    render(<Button {...props}>Go</Button>);
    const classes = classesOf(screen.getByRole("button"));
    for (const c of expected) expect(classes).toContain(c);
  });
});

describe("GameBadge", () => {
  it.each([
    ["ETS2", "text-game-ets2", "bg-game-ets2-bg"],
    ["ATS", "text-game-ats", "bg-game-ats-bg"],
    ["ets2", "text-game-ats", "bg-game-ats-bg"],
    ["", "text-game-ats", "bg-game-ats-bg"],
  ])("%j shows its colours", (game, text, background) => {
    const { container } = render(<GameBadge game={game} />);
    const badge = container.firstElementChild!;
    expect(badge.textContent).toBe(game);
    expect(classesOf(badge)).toEqual(expect.arrayContaining([text, background]));
  });
});

describe("Checkbox", () => {
  function Labelled(props: { disabled?: boolean }) {
    const [checked, setChecked] = useState(false);
    return (
      <label>
        <Checkbox checked={checked} onCheckedChange={setChecked} disabled={props.disabled} /> Job notifications
      </label>
    );
  }

  it("turns on and off, and shows its check mark only while on", () => {
    render(<Labelled />);
    const box = screen.getByRole("checkbox", { name: "Job notifications" });
    expect(box.dataset.slot).toBe("checkbox");
    expect(box.getAttribute("aria-checked")).toBe("false");
    expect(document.querySelector('[data-slot="checkbox-indicator"]')).toBeNull();

    fireEvent.click(box);
    expect(box.getAttribute("aria-checked")).toBe("true");
    expect(box.hasAttribute("data-checked")).toBe(true);
    expect(document.querySelector('[data-slot="checkbox-indicator"] svg')).not.toBeNull();

    fireEvent.click(box);
    expect(box.getAttribute("aria-checked")).toBe("false");
  });

  it("stays as it is while disabled", () => {
    render(<Labelled disabled />);
    const box = screen.getByRole("checkbox");
    fireEvent.click(box);
    expect(box.getAttribute("aria-checked")).toBe("false");
  });
});

describe("AlertDialog", () => {
  function Dialog({ onOpenChange }: { onOpenChange: (open: boolean) => void }) {
    const [open, setOpen] = useState(true);
    return (
      <AlertDialog
        open={open}
        onOpenChange={(next) => {
          onOpenChange(next);
          setOpen(next);
        }}
      >
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Quobe keeps running in the tray</AlertDialogTitle>
            <AlertDialogDescription>Closing this window does not stop tracking.</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <Button>Close to tray</Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    );
  }

  it("shows a modal alert dialog named by its title and described by its description", async () => {
    render(<Dialog onOpenChange={() => {}} />);
    const dialog = await screen.findByRole("alertdialog");
    expect(dialog).toHaveProperty("dataset.slot", "alert-dialog-content");
    expect(screen.getByRole("alertdialog", { name: "Quobe keeps running in the tray" })).toBe(dialog);
    expect(screen.getByRole("alertdialog", { description: "Closing this window does not stop tracking." })).toBe(dialog);
    for (const slot of ["alert-dialog-overlay", "alert-dialog-header", "alert-dialog-footer", "alert-dialog-title", "alert-dialog-description"]) {
      expect(document.querySelector(`[data-slot="${slot}"]`), slot).not.toBeNull();
    }
  });

  it("closes on Escape but not on a press outside", async () => {
    const onOpenChange = vi.fn();
    render(<Dialog onOpenChange={onOpenChange} />);
    await screen.findByRole("alertdialog");

    const backdrop = document.querySelector('[data-slot="alert-dialog-overlay"]')!;
    await act(async () => {
      fireEvent.pointerDown(backdrop);
      fireEvent.mouseDown(backdrop);
      fireEvent.click(backdrop);
    });
    expect(onOpenChange).not.toHaveBeenCalled();

    await act(async () => {
      fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    });
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });
});

describe("Logo", () => {
  it("is hidden from assistive technology and draws two signposts", () => {
    const { container } = render(<Logo />);
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(svg.getAttribute("viewBox")).toBe("0 0 64 64");
    expect(svg.querySelectorAll("path")).toHaveLength(2);
  });
});

describe("figures", () => {
  it.each<[string, string[]]>([
    ["12 427 424 mi", ["12 427 424 mi"]],
    ["1 234 deliveries · 48 210 km in all", ["1 234", "48 210 km"]],
    ["€ 148 920", ["€ 148 920"]],
    ["$ 5", ["$ 5"]],
    ["7.5 l/100 km", ["7.5 l/100 km"]],
    ["2 858 mi to Road captain", ["2 858 mi"]],
    ["Tradeaux to Nordlicht · Steel coils, 18.5 t", ["18.5 t"]],
    ["767 124 mi of 1 242 742 mi · yours 214 794 mi", ["767 124 mi", "1 242 742 mi", "214 794 mi"]],
    ["3.5 %", ["3.5 %"]],
    // A word after a number is no unit: "12 left", "30 min".
    ["12 left · 30 min · 4 trucks", []],
    ["TruckersMP", []],
  ])("keeps each figure of %j on one line, the text unchanged", (text, kept) => {
    const { container } = render(<p>{figures(text)}</p>);
    expect(container.textContent).toBe(text);
    expect([...container.querySelectorAll(".whitespace-nowrap")].map((e) => e.textContent)).toEqual(kept);
  });
});
