// A stand-in for the web service's map on 127.0.0.1: tile images drawn here (a dark land with
// roads that run on across tile edges, so a screenshot reads as a map) and city lists. The Live
// page reaches it over plain http, which it allows only on this machine.
import { crc32, deflateSync } from "node:zlib";
import type { MapConfig } from "../../src/lib/types";
import { startServer, type TestServer } from "./server";

export const TILE = 256;

function chunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const sum = Buffer.alloc(4);
  sum.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
  return Buffer.concat([head, data, sum]);
}

/** A PNG of `size` × `size` RGB pixels, each from `colour`(column, row). */
function png(size: number, colour: (i: number, j: number) => number): Buffer {
  const rows = Buffer.alloc(size * (1 + size * 3));
  for (let j = 0; j < size; j++) {
    const start = j * (1 + size * 3);
    for (let i = 0; i < size; i++) {
      const rgb = colour(i, j);
      rows[start + 1 + i * 3] = rgb >> 16;
      rows[start + 2 + i * 3] = (rgb >> 8) & 0xff;
      rows[start + 3 + i * 3] = rgb & 0xff;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Land, a grid of minor roads, a few highways across and a lake, in map pixels of the zoom.
function mapColour(x: number, y: number): number {
  const highway = Math.abs(((x * 0.6 + y + 20_000) % 900) - 450) < 3 || Math.abs(((x - y * 0.35 + 20_000) % 1300) - 650) < 2.5;
  if (highway) return 0xb08a4e;
  if ((x - 8300) ** 2 + ((y - 8120) * 1.6) ** 2 < 140 ** 2) return 0x1c2b35;
  if (x % 180 < 1.5 || y % 150 < 1.5) return 0x3f352b;
  return ((x >> 5) + (y >> 5)) % 7 === 0 ? 0x2a241d : 0x272019;
}

export interface MapServer extends TestServer {
  /** The map configuration as the web service's summary gives it for `game`. */
  config(game: "ets2" | "ats", change?: Partial<MapConfig>): MapConfig;
  /** Serves `body` (JSON text) as the city list at /cities/<name>.json. */
  cities(name: string, body: string): void;
  /** The tiles asked for, as "z/x/y". */
  tilesAsked(): string[];
}

/** The world both games' tiles cover here: 16384 pixels at zoom 6, 8 world units to a pixel. */
export const BOUNDS = { x1: -65_536, x2: 65_536, z1: -65_536, z2: 65_536 };

export async function startMapServer(): Promise<MapServer> {
  const tiles = new Map<string, Buffer>();
  const lists = new Map<string, string>();
  const server = await startServer(null, {
    "/tiles/*": (res, path) => {
      const match = path.match(/^\/tiles\/(\d+)\/(\d+)\/(\d+)\.png$/);
      if (!match) return void res.writeHead(404).end();
      const key = match.slice(1).join("/");
      const [, x, y] = match.slice(1).map(Number);
      if (!tiles.has(key)) tiles.set(key, png(TILE, (i, j) => mapColour(x * TILE + i, y * TILE + j)));
      res.writeHead(200, { "Content-Type": "image/png", "Cache-Control": "max-age=3600" }).end(tiles.get(key));
    },
    "/cities/*": (res, path) => {
      const body = lists.get(path.replace(/^\/cities\/|\.json$/g, ""));
      const open = { "Access-Control-Allow-Origin": "*" };
      if (body === undefined) return void res.writeHead(404, open).end();
      res.writeHead(200, { ...open, "Content-Type": "application/json" }).end(body);
    },
  });
  return {
    ...server,
    config: (game, change = {}) => ({
      tileUrl: `${server.origin}/tiles/{z}/{x}/{y}.png`,
      citiesUrl: `${server.origin}/cities/${game}.json`,
      bounds: BOUNDS,
      tileSize: TILE,
      maxZoom: 9,
      ...change,
    }),
    cities: (name, body) => void lists.set(name, body),
    tilesAsked: () =>
      server.requests.filter((r) => r.path.startsWith("/tiles/")).map((r) => r.path.replace(/^\/tiles\/|\.png$/g, "")),
  };
}
