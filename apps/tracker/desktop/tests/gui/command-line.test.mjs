// The program from a terminal: --help and --version answer and end without starting anything, an
// argument it does not take is refused with the usage, and what it does take (Qt's options among
// them) still starts the tracker or reaches the copy that runs.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { Desktop, geometry, program, until, visibleWindows } from "./session.mjs";

const desktop = new Desktop();
before(() => desktop.start());
after(() => desktop.stop());

const mainWindow = () => visibleWindows("Quobe").find((id) => geometry(id).width >= 900);

/** The program run to its end from a terminal, with or without a display. */
function terminal(args, { display = false } = {}) {
  const env = { ...desktop.env };
  if (!display) delete env.DISPLAY;
  const result = spawnSync(program, args, { env, encoding: "utf8", timeout: 30_000 });
  return { code: result.status, signal: result.signal, out: result.stdout, err: result.stderr };
}

const usage = /^Usage: quobe \[--autostart\]\n/;

const answers = [
  { args: ["--help"], code: 0, out: usage, err: /^$/ },
  { args: ["-h"], code: 0, out: usage, err: /^$/ },
  { args: ["--autostart", "--help"], code: 0, out: usage, err: /^$/ },
  { args: ["--version"], code: 0, out: /^Quobe 0\.7\.1\n$/, err: /^$/ },
  { args: ["--bogus"], code: 2, out: /^$/, err: /^quobe: unknown option '--bogus'\n\nUsage: quobe / },
  { args: ["--autostart", "deliveries.json"], code: 2, out: /^$/, err: /^quobe: unexpected argument 'deliveries.json'\n/ },
];

test("answered from a terminal without a display, nothing started and no folder made", () => {
  for (const { args, code, out, err } of answers) {
    const r = terminal(args);
    assert.deepEqual([r.code, r.signal], [code, null], `${args.join(" ")}: ${r.err}`);
    assert.match(r.out, out, args.join(" "));
    assert.match(r.err, err, args.join(" "));
  }
  assert.equal(existsSync(desktop.dataFolder), false, "no data folder");
  assert.deepEqual(readdirSync(desktop.runtime), [], "no lock and no socket of a running copy");
});

test("with a copy running, they answer in the terminal and hand nothing over", async () => {
  // Qt's own options start the tracker as before.
  const running = desktop.launch(["-name", "quobe", "--autostart"]);
  await desktop.trayIcon();
  await until("the running copy's lock", () => readdirSync(desktop.runtime).length > 0);

  for (const { args, code, out, err } of answers) {
    const r = terminal(args, { display: true });
    assert.deepEqual([r.code, r.signal], [code, null], `${args.join(" ")}: ${r.err}`);
    assert.match(r.out, out, args.join(" "));
    assert.match(r.err, err, args.join(" "));
  }
  // What the running copy is handed still reaches it: at login nothing, from the player the window.
  assert.equal(terminal(["--autostart", "-reverse"], { display: true }).code, 0);
  await sleep(1500);
  assert.equal(mainWindow(), undefined, "neither an answer nor a start at login opens the window");
  assert.equal(terminal(["-platform", "xcb"], { display: true }).code, 0);
  await until("the main window", mainWindow, 30_000);
  assert.equal(running.exit, null, running.stderr);
});
