// The main window's side of bench/desktop-process.sh, in two parts:
//
//   node bench/desktop-window.mjs serve
//     A stand-in for the web service on 127.0.0.1: the account summary of a linked driver whose
//     game has a map, the map's tiles and city list, and an answer to every position report. It
//     prints its base address as its first line and ends when its standard input closes.
//
//   node bench/desktop-window.mjs show <debugging port> <page>
//     Shows one page of the program's main window ("Live job", "History" or "Settings") as the
//     sidebar's button does, through the web engine's remote debugging port, and returns once the
//     page is drawn (the Live page: its map's tiles loaded). The session is closed before it
//     returns, so nothing of it stays to be measured.
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const [mode, ...rest] = process.argv.slice(2);
if (mode === "serve") serve();
else if (mode === "show" && rest.length === 2) await show(Number(rest[0]), rest[1]);
else {
  console.error("usage: desktop-window.mjs serve | show <debugging port> <page>");
  process.exit(2);
}

// --- the web service ---

const TILE = 256;

// An opaque map tile as an uncompressed bitmap (the page decodes each tile once; what the bench
// measures comes after): dark land, a grid of minor roads and a highway that runs on across tile
// edges, (x, y) being the tile's first pixel on the whole map.
function tile(x, y) {
  const header = Buffer.alloc(54);
  const pixels = TILE * TILE * 3;
  header.write("BM", 0, "ascii");
  header.writeUInt32LE(54 + pixels, 2);
  header.writeUInt32LE(54, 10);
  header.writeUInt32LE(40, 14);
  header.writeInt32LE(TILE, 18);
  header.writeInt32LE(-TILE, 22); // rows from the top
  header.writeUInt16LE(1, 26);
  header.writeUInt16LE(24, 28);
  const body = Buffer.alloc(pixels);
  for (let j = 0; j < TILE; j++) {
    for (let i = 0; i < TILE; i++) {
      const [px, py] = [x + i, y + j];
      const highway = Math.abs(((px * 0.6 + py + 20_000) % 900) - 450) < 3;
      const road = px % 180 < 1.5 || py % 150 < 1.5;
      const rgb = highway ? 0xb08a4e : road ? 0x3f352b : 0x272019;
      body.set([rgb & 0xff, (rgb >> 8) & 0xff, rgb >> 16], (j * TILE + i) * 3);
    }
  }
  return Buffer.concat([header, body]);
}

function serve() {
  const tiles = new Map();
  let origin = "";
  // The route of tools/drive starts at (-5000, 12000) and heads east: the caption names a city.
  const cities = [
    { name: "Berlin", x: -5200, z: 12100 },
    { name: "Potsdam", x: 9000, z: 11000 },
    { name: "Hamburg", x: 30000, z: -20000 },
  ];
  const summary = () => ({
    driver: { id: "d-bench", name: "Bench Driver", unit: "km" },
    month: { km: 1840, jobs: 7 },
    allTime: { km: 52310 },
    company: {
      name: "Nordlicht Logistics",
      slug: "nordlicht",
      rank: { current: "Road captain", next: { name: "Convoy lead", minKm: 30000 }, kmInCompany: 21400 },
    },
    recent: [
      { id: "job-870", sourceCity: "Rotterdam", destCity: "Hamburg", game: "ets2", kind: "cargo", passengers: null,
        cargo: "Steel coils", multiplayer: false, finishedAt: "2025-03-01T18:04:05Z", drivenKm: 482.4, income: 12840,
        status: "delivered", flag: null },
    ],
    site: {
      map: Object.fromEntries(
        ["ets2", "ats"].map((game) => [
          game,
          {
            tileUrl: `${origin}/tiles/{z}/{x}/{y}.bmp`,
            citiesUrl: `${origin}/cities.json`,
            bounds: { x1: -65536, x2: 65536, z1: -65536, z2: 65536 },
            tileSize: TILE,
            maxZoom: 9,
          },
        ]),
      ),
    },
  });
  const json = (res, status, body) =>
    res.writeHead(status, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" }).end(JSON.stringify(body));
  const server = createServer((req, res) => {
    req.resume();
    const path = new URL(req.url ?? "/", "http://localhost").pathname;
    const t = path.match(/^\/tiles\/(\d+)\/(\d+)\/(\d+)\.bmp$/);
    if (t) {
      if (!tiles.has(path)) tiles.set(path, tile(Number(t[2]) * TILE, Number(t[3]) * TILE));
      return res.writeHead(200, { "Content-Type": "image/bmp", "Cache-Control": "max-age=3600" }).end(tiles.get(path));
    }
    if (path === "/cities.json") return json(res, 200, cities);
    if (path === "/api/v1/tracker/me") return json(res, 200, summary());
    if (path === "/api/v1/tracker/position") return json(res, 200, {});
    json(res, 404, { error: "not here" });
  });
  server.listen(0, "127.0.0.1", () => {
    origin = `http://127.0.0.1:${server.address().port}`;
    console.log(origin);
  });
  process.stdin.resume();
  process.stdin.on("end", () => process.exit(0));
}

// --- the page ---

async function show(port, page) {
  // The pages' own test tools bring a WebSocket client; the bench uses the same one.
  const web = join(dirname(fileURLToPath(import.meta.url)), "../apps/tracker/web/package.json");
  const { ws: WebSocket } = createRequire(web)("playwright-core/lib/utilsBundle");
  const deadline = Date.now() + 60_000;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  let target;
  while (!target) {
    if (Date.now() > deadline) throw new Error("the main window's page never came up");
    const list = await fetch(`http://127.0.0.1:${port}/json/list`).then((r) => r.json(), () => []);
    target = list.find((t) => t.url.endsWith("/index.html"));
    if (!target) await sleep(200);
  }
  const socket = new WebSocket(target.webSocketDebuggerUrl);
  await new Promise((resolve, reject) => socket.on("open", resolve).on("error", reject));
  let id = 0;
  const answers = new Map();
  socket.on("message", (data) => {
    const message = JSON.parse(data.toString());
    answers.get(message.id)?.(message);
  });
  const evaluate = (expression) =>
    new Promise((resolve) => {
      answers.set(++id, (m) => resolve(m.result?.result?.value));
      socket.send(JSON.stringify({ id, method: "Runtime.evaluate", params: { expression, returnByValue: true } }));
    });
  const drawn = {
    "Live job": `[...document.querySelectorAll('[aria-label="Where you are"] img')].some((i) => i.complete && i.naturalWidth > 0)`,
    History: `/Rotterdam/.test(document.querySelector("main")?.innerText ?? "")`,
    Settings: `/Start Quobe when you log in/.test(document.querySelector("main")?.innerText ?? "")`,
  }[page];
  if (!drawn) throw new Error(`no page ${page}`);
  const click = `(() => {
    const button = [...document.querySelectorAll('nav[aria-label="Tracker"] button')].find((b) => b.innerText.trim() === ${JSON.stringify(page)});
    if (!button) return false;
    button.click();
    return true;
  })()`;
  while (!(await evaluate(click)) || !(await evaluate(drawn))) {
    if (Date.now() > deadline) throw new Error(`the page ${page} was not drawn`);
    await sleep(200);
  }
  socket.close();
}
