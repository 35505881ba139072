// The arithmetic and the data behind the Live page's map strip: which tiles of the web service's
// map cover the strip around the truck, the game's city list, and the city nearest the truck.
import type { Game, MapConfig } from "../lib/types";

/** The deepest zoom the strip uses, whatever the tile set offers. */
export const STRIP_ZOOM = 6;
/** Farthest a city may be and still name where the truck is. */
export const NAMED_WITHIN_KM = 60;
/** Nearer than this the truck is in the city rather than near it. */
export const IN_CITY_KM = 3;

// A city list bigger than any game's (a few hundred cities, a couple of thousand with map mods)
// is not a city list: it is dropped rather than searched on every status of the drive.
export const MAX_CITIES = 10_000;
export const MAX_CITIES_BYTES = 2 * 1024 * 1024;

export interface City {
  name: string;
  x: number;
  z: number;
}

export interface Tile {
  key: string;
  url: string;
  left: number;
  top: number;
  size: number;
}

/** Whether the page may load map tiles or a city list from `address`: https, or plain http to
 *  this machine (a map served locally for development and tests). The pages' content security
 *  policy allows exactly these, and it cannot name a range of addresses, so "this machine" is the
 *  two names it can: localhost and 127.0.0.1. */
export function isMapAddress(address: string | null | undefined): boolean {
  if (!address) return false;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.protocol === "https:") return true;
  return url.protocol === "http:" && (url.hostname === "localhost" || url.hostname === "127.0.0.1");
}

/** The zoom level the strip shows for a tile set, or null when the tile set cannot be drawn: no
 *  usable tile address, or bounds, tile size or zoom that are not numbers the arithmetic can use. */
export function mapZoom(config: MapConfig | null | undefined): number | null {
  if (!config || !isMapAddress(config.tileUrl)) return null;
  const { bounds, tileSize, maxZoom } = config;
  if (!bounds || ![bounds.x1, bounds.x2, bounds.z1, bounds.z2].every(Number.isFinite)) return null;
  if (bounds.x1 === bounds.x2 || bounds.z1 === bounds.z2) return null;
  if (!(Number.isFinite(tileSize) && tileSize >= 1) || !(Number.isInteger(maxZoom) && maxZoom >= 0)) return null;
  return Math.min(STRIP_ZOOM, maxZoom);
}

/** The tiles that cover a strip of `width` × `height` CSS pixels centred on the world point
 *  (x, z), row by row from the top and left to right, with their places inside the strip. Tiles
 *  beyond the map's edges are left out. */
export function mapTiles(config: MapConfig, x: number, z: number, zoom: number, width: number, height: number): Tile[] {
  if (!config.tileUrl) return [];
  const { bounds, tileSize: size } = config;
  const n = 2 ** zoom;
  const px = ((x - bounds.x1) / (bounds.x2 - bounds.x1)) * size * n;
  const pz = ((z - bounds.z1) / (bounds.z2 - bounds.z1)) * size * n;
  const left = px - width / 2;
  const top = pz - height / 2;
  // Only rows and columns on the map are visited, so a far-off position costs nothing.
  const firstRow = Math.max(0, Math.floor(top / size));
  const lastRow = Math.min(n - 1, Math.floor((top + height) / size));
  const firstColumn = Math.max(0, Math.floor(left / size));
  const lastColumn = Math.min(n - 1, Math.floor((left + width) / size));
  const tiles: Tile[] = [];
  for (let r = firstRow; r <= lastRow; r++) {
    for (let c = firstColumn; c <= lastColumn; c++) {
      tiles.push({
        key: `${zoom}/${c}/${r}`,
        url: config.tileUrl.replace("{z}", String(zoom)).replace("{x}", String(c)).replace("{y}", String(r)),
        left: Math.round(c * size - left),
        top: Math.round(r * size - top),
        size,
      });
    }
  }
  return tiles;
}

/** Metres of the game's world per metre of its map coordinates. */
function mapScale(game: Game | string): number {
  return game === "ets2" ? 19 : 20;
}

/** The city nearest to (x, z) with its distance in km, when one lies within 60 km; of cities at
 *  the same distance, the first in the list. */
export function nearestCity(cities: readonly City[], x: number, z: number, game: Game | string): { city: City; km: number } | null {
  const scale = mapScale(game);
  let best: { city: City; km: number } | null = null;
  for (const city of cities) {
    const km = (Math.hypot(city.x - x, city.z - z) * scale) / 1000;
    if (best === null || km < best.km) best = { city, km };
  }
  return best !== null && best.km <= NAMED_WITHIN_KM ? best : null;
}

function isCity(value: unknown): value is City {
  if (value === null || typeof value !== "object") return false;
  const { name, x, z } = value as Record<string, unknown>;
  return typeof name === "string" && name.trim() !== "" && typeof x === "number" && typeof z === "number";
}

/** The cities of a reply body: the valid records of a JSON array, in order; anything else, or
 *  more records than any game has, gives none. */
export function readCities(body: string): City[] {
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    return [];
  }
  if (!Array.isArray(value) || value.length > MAX_CITIES) return [];
  return value.filter(isCity).map(({ name, x, z }) => ({ name, x, z }));
}

// Reads at most `limit` bytes of the body; null when there is more.
async function boundedText(response: Response, limit: number): Promise<string | null> {
  const declared = Number(response.headers.get("Content-Length"));
  if (declared > limit) return null;
  if (!response.body) return response.text();
  const reader = response.body.getReader();
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > limit) {
      await reader.cancel();
      return null;
    }
    parts.push(value);
  }
  const whole = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    whole.set(part, at);
    at += part.byteLength;
  }
  return new TextDecoder().decode(whole);
}

async function fetchCities(address: string): Promise<City[]> {
  if (!isMapAddress(address)) return [];
  try {
    // A plain request: the map is public, and nothing of the player's goes with it.
    const response = await fetch(address, { credentials: "omit" });
    if (!response.ok) return [];
    const body = await boundedText(response, MAX_CITIES_BYTES);
    return body === null ? [] : readCities(body);
  } catch {
    return [];
  }
}

// One request per address for the page's lifetime, whatever it brought.
const cityLists = new Map<string, Promise<City[]>>();

/** The city list at `address`, fetched once per page lifetime; a list that cannot be fetched or
 *  read is empty, and stays so until the page is loaded anew. */
export function loadCities(address: string): Promise<City[]> {
  let list = cityLists.get(address);
  if (list === undefined) {
    list = fetchCities(address);
    cityLists.set(address, list);
  }
  return list;
}
