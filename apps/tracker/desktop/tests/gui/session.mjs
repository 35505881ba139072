// The desktop tests' stage: the program as a player runs it, on the virtual screen that xvfb-run
// gives the test, with a window manager (close requests, focus) and a tray host, in a data and
// runtime folder of its own. Windows are found and clicked with xdotool and closed with wmctrl,
// as the player's mouse and the title bar's close button would.
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

export const program = process.env.QUOBE_PROGRAM;
export const drive = process.env.QUOBE_DRIVE;
export const webService = process.env.QUOBE_WEB_SERVICE;
export const screenshots = process.env.QUOBE_SCREENSHOT_DIR ?? join(tmpdir(), "quobe-screenshots");

/** Waits until `probe` gives something truthy; fails with `what` after `ms`. */
export async function until(what, probe, ms = 60_000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

function run(command, args, env) {
  const result = spawnSync(command, args, { encoding: "utf8", env: env ?? process.env });
  return { code: result.status, out: result.stdout ?? "", err: result.stderr ?? "" };
}

/** A TCP port on 127.0.0.1 that nothing listens on just now. */
export async function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** The scripted web service as a process of its own (tools/web-service): replies
 *  are scripted per method and path, and every request it received can be read back (not with
 *  its `--account` script, which says what it received in words). */
export class WebService {
  constructor(args = []) {
    this.child = spawn(webService, args, { stdio: ["pipe", "pipe", "inherit"] });
    this.received = [];
    this.scripted = 0;
    this.sent = 0;
    let pending = "";
    this.base = new Promise((resolve) => {
      this.child.stdout.on("data", (chunk) => {
        pending += chunk;
        const lines = pending.split("\n");
        pending = lines.pop();
        for (const line of lines) {
          if (line.startsWith("http://")) resolve(line);
          else if (line.startsWith("{")) this.#take(JSON.parse(line));
        }
      });
    });
  }

  #take(message) {
    if (message.scripted !== undefined) this.scripted = message.scripted;
    else this.received.push(message);
  }

  /** Answers `method` `path` with `status` and the JSON of `body` from now on (`once`: for the
   *  next request only); resolves once the service holds it. */
  async reply(method, path, status, body, once = false) {
    const line = JSON.stringify({ method, path, status, body: JSON.stringify(body), once });
    this.child.stdin.write(`${line}\n`);
    const count = ++this.sent;
    await until(`the service to take ${method} ${path}`, () => this.scripted >= count, 10_000);
  }

  /** The requests received so far for this method and path, their bodies parsed when JSON. */
  requests(method, path) {
    return this.received
      .filter((r) => r.method === method && r.path === path)
      .map((r) => {
        try {
          return { ...r, body: JSON.parse(r.body) };
        } catch {
          return r;
        }
      });
  }

  async stop() {
    this.child.stdin.end();
    // The account's service stays for the developer until a signal ends it.
    this.child.kill("SIGTERM");
    await Promise.race([new Promise((resolve) => this.child.on("exit", resolve)), sleep(5000)]);
    if (this.child.exitCode === null) this.child.kill("SIGKILL");
  }
}

/** The ids of the program's windows that are mapped, optionally those with that title. */
export function visibleWindows(name) {
  const args = ["search", "--onlyvisible", "--class", "quobe"];
  const found = run("xdotool", args).out.split("\n").filter(Boolean);
  if (name === undefined) return found;
  return found.filter((id) => run("xdotool", ["getwindowname", id]).out.trim() === name);
}

/** The ids of the program's windows that the window manager lists, shown or minimised, by title. */
export function listedWindows(name) {
  return run("wmctrl", ["-l"])
    .out.split("\n")
    .map((line) => line.match(/^(0x[0-9a-f]+)\s+\S+\s+\S+\s+(.*)$/))
    .filter((m) => m && m[2] === name)
    .map((m) => String(Number(m[1])));
}

/** Whether the program's window of that title is listed by the window manager, minimised and not
 *  on the screen (as on a desktop without a tray host). */
export function minimisedWindow(name = "Quobe") {
  const id = listedWindows(name)[0];
  return id !== undefined && windowState(id) === "Iconic" && !visibleWindows().includes(id);
}

/** A window's state as the window manager keeps it (ICCCM): "Normal", "Iconic" (minimised), or
 *  null when it has none (not managed). */
export function windowState(id) {
  return run("xprop", ["-id", String(id), "WM_STATE"]).out.match(/window state: (\w+)/)?.[1] ?? null;
}

/** x, y, width and height of a window's client area on the screen. (xdotool counts the window
 *  manager's frame twice in the position of a decorated window; xwininfo does not.) */
export function geometry(id) {
  const out = run("xwininfo", ["-id", String(id)]).out;
  const value = (label) => Number(out.match(new RegExp(`^\\s*${label}:\\s*(-?\\d+)`, "m"))?.[1]);
  return {
    x: value("Absolute upper-left X"),
    y: value("Absolute upper-left Y"),
    width: value("Width"),
    height: value("Height"),
  };
}

export function xdotool(...args) {
  return run("xdotool", args);
}

/** Asks the window to close, as its title bar's close button does. */
export function requestClose(id) {
  return run("wmctrl", ["-i", "-c", `0x${Number(id).toString(16)}`]);
}

/** Watches for the program's window titled `title` with a width in [min, max] to be mapped
 *  (bench/first_frame.cpp): resolves to when that was (ms since the epoch) and how many colours
 *  the window showed at that moment (an empty frame shows one). With `stays`, of the window that
 *  comes to show a drawn frame, passing by windows that were mapped a moment and went, and also
 *  `undrawnMs`: how long that window was on the screen before it was seen drawn. */
export function firstFrame(env, title, min, max, { stays = false } = {}) {
  const args = [...(stays ? ["--stays"] : []), title, String(min), String(max), "300"];
  const watcher = spawn(process.env.QUOBE_FIRST_FRAME, args, { env });
  let out = "";
  let err = "";
  watcher.stdout.on("data", (chunk) => (out += chunk));
  watcher.stderr.on("data", (chunk) => (err += chunk));
  return new Promise((resolve, reject) =>
    watcher.on("exit", (code) => {
      const [at, colours, undrawnMs] = out.trim().split(" ").map(Number);
      if (code === 0) resolve({ at, colours, undrawnMs });
      else reject(new Error(err));
    }),
  );
}

/** A picture of the whole screen, or of the part that `area` ({x, y, width, height}) covers. */
export function screenshot(name, area) {
  mkdirSync(screenshots, { recursive: true });
  const file = join(screenshots, `${name}.png`);
  const box = area ? [area.x, area.y, area.width, area.height].map(String) : [];
  const result = run(process.env.QUOBE_SCREENSHOT, [file, ...box]);
  if (result.code !== 0) throw new Error(`screenshot ${name}: ${result.err}`);
  return file;
}

/** The processes whose parent is `pid`, by name. */
export function children(pid) {
  const names = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[1]) === pid) names.push(stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")));
    } catch {
      // gone meanwhile
    }
  }
  return names;
}

/** The desktop of one test: window manager and tray host, folders, and the program's launches. */
export class Desktop {
  constructor() {
    this.root = mkdtempSync(join(tmpdir(), "quobe-gui-"));
    this.runtime = join(this.root, "run");
    mkdirSync(this.runtime, { mode: 0o700 });
    this.env = {
      ...process.env,
      HOME: this.root,
      XDG_DATA_HOME: join(this.root, "data"),
      XDG_CONFIG_HOME: join(this.root, "config"),
      XDG_CACHE_HOME: join(this.root, "cache"),
      XDG_RUNTIME_DIR: this.runtime,
      // A closed port: the server link fails at once instead of waiting for the real service.
      QUOBE_API_URL: "http://127.0.0.1:9",
      QUOBE_TELEMETRY_SHM: `/quobe-gui-${process.pid}`,
      // No GPU on the virtual screen.
      QTWEBENGINE_CHROMIUM_FLAGS: "--disable-gpu",
    };
    this.helpers = [];
    this.copies = [];
  }

  get dataFolder() {
    return join(this.root, "data", "app.quobe.tracker");
  }

  /** tracker.log's lines without their time stamps; [] while there is none. */
  logLines() {
    try {
      return readFileSync(join(this.dataFolder, "tracker.log"), "utf8")
        .split("\n")
        .map((line) => line.replace(/^\S+\s+/, ""));
    } catch {
      return [];
    }
  }

  /** prefs.json as the program wrote it; {} while there is none. */
  prefs() {
    try {
      return JSON.parse(readFileSync(join(this.dataFolder, "prefs.json"), "utf8"));
    } catch {
      return {};
    }
  }

  /** The window manager, then the tray host unless `tray` is false. */
  async start({ tray = true } = {}) {
    await this.startHelper("the window manager", "openbox", ["--sm-disable"], () => run("wmctrl", ["-m"], this.env).code === 0);
    if (tray) await this.startTray();
  }

  /** The tray host; it is ready once trayer's window is mapped. */
  async startTray() {
    await this.startHelper(
      "the tray host",
      "trayer",
      ["--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
       "--SetDockType", "true", "--SetPartialStrut", "true", "--transparent", "false"],
      () => run("xdotool", ["search", "--onlyvisible", "--class", "trayer"], this.env).out.trim(),
    );
  }

  /** Starts a program of the desktop and waits until `ready`. The window manager and the tray host
   *  now and then give up or hang while the screen is still settling, more so on a busy machine:
   *  each gets a few tries, and the last one's complaints are in the failure. */
  async startHelper(what, command, args, ready) {
    for (let attempt = 1; ; ++attempt) {
      const helper = spawn(command, args, { env: this.env, stdio: ["ignore", "ignore", "pipe"] });
      let complaints = "";
      helper.stderr.on("data", (chunk) => (complaints += chunk));
      this.helpers.push(helper);
      const started = await until(what, () => helper.exitCode === null && helper.signalCode === null && ready(), 20_000).catch(
        (failure) => {
          helper.kill("SIGKILL");
          if (attempt === 3) throw new Error(`${failure.message} (${command} said: ${complaints.trim() || "nothing"})`);
          return false;
        },
      );
      if (started) return;
    }
  }

  /** Starts the program (or another copy of it) and keeps it running; its standard error is
   *  collected. */
  launch(args = [], extraEnv = {}, file = program) {
    const child = spawn(file, args, { env: { ...this.env, ...extraEnv }, stdio: ["ignore", "pipe", "pipe"] });
    const copy = { child, stderr: "", exit: null };
    copy.exited = new Promise((resolve) => {
      child.on("exit", (code, signal) => {
        copy.exit = { code, signal };
        resolve(copy.exit);
      });
    });
    child.stdout.on("data", () => {});
    child.stderr.on("data", (chunk) => {
      copy.stderr += chunk;
    });
    this.copies.push(copy);
    return copy;
  }

  /** A launch that is expected to end by itself: its exit. */
  async launchAndWait(args = [], ms = 30_000) {
    const copy = this.launch(args);
    const exit = await Promise.race([copy.exited, sleep(ms).then(() => null)]);
    if (!exit) throw new Error(`quobe ${args.join(" ")} did not end: ${copy.stderr}`);
    return { ...exit, stderr: copy.stderr };
  }

  /** The tray icon: the program's one small mapped window inside the tray host. */
  async trayIcon() {
    return until("the tray icon", () =>
      visibleWindows().find((id) => {
        const g = geometry(id);
        return g.width > 0 && g.width <= 64 && g.height <= 64;
      }),
    );
  }

  /** `action` ("click", "mousedown" or "mouseup") of `button` with the pointer on the tray icon. */
  async clickTrayIcon(button = 1, action = "click") {
    const icon = await this.trayIcon();
    const g = geometry(icon);
    xdotool("mousemove", String(g.x + Math.floor(g.width / 2)), String(g.y + Math.floor(g.height / 2)));
    await sleep(100);
    xdotool(action, String(button));
  }

  async stop() {
    for (const copy of this.copies) {
      if (copy.exit === null) copy.child.kill("SIGKILL");
    }
    await Promise.all(this.copies.map((c) => Promise.race([c.exited, sleep(5000)])));
    for (const helper of this.helpers) helper.kill("SIGTERM");
    rmSync(this.root, { recursive: true, force: true });
  }
}

/** Playwright attached to the program's own web engine at its remote debugging port. The engine
 *  has one browser context and cannot manage others, so the one call Playwright makes for that
 *  (the default download behaviour) is answered here; everything else passes through unchanged. */
export async function attachToProgram(chromium, require, port) {
  const { ws: WebSocket, wsServer: WebSocketServer } = require("playwright-core/lib/utilsBundle");
  const version = await (await fetch(`http://127.0.0.1:${port}/json/version`)).json();
  const relay = new WebSocketServer({ host: "127.0.0.1", port: 0 });
  await new Promise((resolve) => relay.on("listening", resolve));
  relay.on("connection", (client) => {
    const engine = new WebSocket(version.webSocketDebuggerUrl);
    const waiting = [];
    engine.on("open", () => waiting.splice(0).forEach((text) => engine.send(text)));
    engine.on("message", (data) => client.send(data.toString()));
    engine.on("close", () => client.close());
    client.on("close", () => engine.close());
    client.on("message", (data) => {
      const text = data.toString();
      const message = JSON.parse(text);
      if (message.method === "Browser.setDownloadBehavior") {
        client.send(JSON.stringify({ id: message.id, sessionId: message.sessionId, result: {} }));
      } else if (engine.readyState === WebSocket.OPEN) {
        engine.send(text);
      } else {
        waiting.push(text);
      }
    });
  });
  const browser = await chromium.connectOverCDP(`ws://127.0.0.1:${relay.address().port}/`);
  return {
    browser,
    async close() {
      await browser.close().catch(() => {});
      relay.close();
    },
  };
}

// The web engine of the program is older than Playwright's locators: pages are read with plain
// DOM queries. The text of the first element under `selector` whose text matches `pattern`, once
// there is one.
export async function textOf(page, selector, pattern = /./, ms = 15_000) {
  const found = await page.waitForFunction(
    ([sel, source]) => [...document.querySelectorAll(sel)].map((e) => e.innerText).find((t) => new RegExp(source, "s").test(t)),
    [selector, pattern.source],
    { timeout: ms },
  );
  return found.jsonValue();
}

/** Once the page's fonts are in and its entrances and transitions have ended (the popup's countdown
 *  bar and the endless pulses of placeholders go on): before a picture, and before a layout is
 *  measured, as the popup's card slides in from beyond the window's edge. */
export async function settled(page) {
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  await page.waitForFunction(
    () =>
      document.getAnimations().every((a) => {
        const timing = a.effect?.getComputedTiming();
        return a.playState !== "running" || timing.iterations === Infinity || timing.activeDuration > 2000;
      }),
    null,
    { timeout: 10_000 },
  );
}

/** A source file of the pages (TypeScript, no imports) as CommonJS text, compiled the way the
 *  pages' browser tests compile their fake tracker. `require` resolves from the pages' folder. */
export function pageModule(require, file) {
  const ts = require("typescript");
  const source = readFileSync(join(process.env.QUOBE_WEB_DIR, file), "utf8");
  return ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2020 },
  }).outputText;
}

/** What a compiled page module exports, here in the test: functions to run inside a page. */
export function pageFunctions(require, file) {
  const exports = {};
  new Function("exports", pageModule(require, file))(exports);
  return exports;
}

/** From its next load on, `page` answers to the pages' fake tracker (src/bridge/fake-host.ts)
 *  scripted with `options`, in place of the program, which goes on running beside it. */
export async function takeOver(page, require, options) {
  const host = pageModule(require, "src/bridge/fake-host.ts");
  await page.addInitScript({
    content: `(function () {\nvar exports = {};\n${host}\nexports.installFakeHost(window, ${JSON.stringify(options)});\n})();`,
  });
}
