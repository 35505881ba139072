import { afterEach, describe, expect, it, vi } from "vitest";
import type { MapConfig } from "../../src/lib/types";
import { isMapAddress, loadCities, mapTiles, mapZoom, MAX_CITIES, nearestCity, readCities } from "../../src/main/map";

// A 2048-unit square world: at zoom 3 with 256-pixel tiles the whole map is 2048 pixels wide, so
// a world coordinate is also the truck's pixel on the map.
const config: MapConfig = {
  tileUrl: "https://tiles.quobe.app/ets2/{z}/{x}/{y}.png",
  citiesUrl: "https://tiles.quobe.app/ets2/cities.json",
  bounds: { x1: 0, x2: 2048, z1: 0, z2: 2048 },
  tileSize: 256,
  maxZoom: 8,
};

const placed = (tiles: ReturnType<typeof mapTiles>) => tiles.map((t) => `${t.key}@${t.left},${t.top}`);

describe("isMapAddress", () => {
  it.each([
    ["https://tiles.quobe.app/{z}/{x}/{y}.png", true],
    ["HTTPS://TILES.QUOBE.APP/x.png", true],
    ["http://127.0.0.1:8080/tiles/{z}/{x}/{y}.png", true],
    ["http://localhost:5173/cities.json", true],
    ["http://localhost/cities.json", true],
    ["http://tiles.quobe.app/x.png", false],
    ["http://127.0.0.1.quobe.example/x.png", false],
    ["http://localhost.quobe.example/x.png", false],
    ["http://192.168.1.10/x.png", false],
    // Loopback, but beyond what the pages' security policy can name.
    ["http://127.0.0.2/x.png", false],
    ["http://[::1]/x.png", false],
    ["file:///etc/passwd", false],
    ["data:image/png;base64,AAAA", false],
    ["javascript:alert(1)", false],
    ["//tiles.quobe.app/x.png", false],
    ["tiles/{z}/{x}/{y}.png", false],
    ["", false],
    [undefined, false],
  ])("%s: %s", (address, allowed) => {
    expect(isMapAddress(address)).toBe(allowed);
  });
});

describe("mapZoom", () => {
  it.each<[string, Partial<MapConfig> | null, number | null]>([
    ["a deep tile set is shown at zoom 6", { maxZoom: 9 }, 6],
    ["exactly 6", { maxZoom: 6 }, 6],
    ["a shallow one at its own deepest zoom", { maxZoom: 3 }, 3],
    ["zoom 0", { maxZoom: 0 }, 0],
    ["no tile address", { tileUrl: "" }, null],
    ["a tile address it may not load", { tileUrl: "http://tiles.quobe.app/{z}/{x}/{y}.png" }, null],
    ["a width of nothing", { bounds: { x1: 5, x2: 5, z1: 0, z2: 1 } }, null],
    ["bounds that are not numbers", { bounds: { x1: 0, x2: "9" as unknown as number, z1: 0, z2: 1 } }, null],
    ["no bounds", { bounds: undefined }, null],
    ["tiles of no size", { tileSize: 0 }, null],
    ["a zoom that is no level", { maxZoom: 2.5 }, null],
    ["a negative zoom", { maxZoom: -1 }, null],
  ])("%s", (_name, change, zoom) => {
    expect(mapZoom(change && { ...config, ...change })).toBe(zoom);
  });

  it("gives nothing without a configuration", () => {
    expect(mapZoom(null)).toBeNull();
  });
});

describe("mapTiles", () => {
  it("covers a 640 × 160 strip around (1000, 500) with eight tiles, row by row", () => {
    const tiles = mapTiles(config, 1000, 500, 3, 640, 160);
    expect(placed(tiles)).toEqual([
      "3/2/1@-168,-164",
      "3/3/1@88,-164",
      "3/4/1@344,-164",
      "3/5/1@600,-164",
      "3/2/2@-168,92",
      "3/3/2@88,92",
      "3/4/2@344,92",
      "3/5/2@600,92",
    ]);
    expect(tiles[0]).toEqual({
      key: "3/2/1",
      url: "https://tiles.quobe.app/ets2/3/2/1.png",
      left: -168,
      top: -164,
      size: 256,
    });
  });

  it.each([
    ["the top left corner", 0, 0, ["3/0/0@320,80", "3/1/0@576,80"]],
    ["the bottom right corner", 2048, 2048, ["3/6/7@-192,-176", "3/7/7@64,-176"]],
    ["the left edge", 0, 1024, ["3/0/3@320,-176", "3/1/3@576,-176", "3/0/4@320,80", "3/1/4@576,80"]],
    ["the top edge", 1024, 0, ["3/2/0@-192,80", "3/3/0@64,80", "3/4/0@320,80", "3/5/0@576,80"]],
    ["far off the map", -5000, 9000, []],
  ])("at %s places only tiles of the map", (_name, x, z, expected) => {
    expect(placed(mapTiles(config, x, z, 3, 640, 160))).toEqual(expected);
  });

  it("follows the bounds when an axis runs the other way", () => {
    // z1 is the top edge: with z1 above z2 a larger z lies higher up on the map.
    const flipped = { ...config, bounds: { x1: 0, x2: 2048, z1: 2048, z2: 0 } };
    expect(placed(mapTiles(flipped, 1000, 1548, 3, 640, 160))).toEqual(placed(mapTiles(config, 1000, 500, 3, 640, 160)));
  });

  it("scales the world to the zoom", () => {
    // Zoom 0 is the whole world in one tile; zoom 1 splits it into four.
    expect(placed(mapTiles(config, 1024, 1024, 0, 100, 100))).toEqual(["0/0/0@-78,-78"]);
    expect(placed(mapTiles(config, 1024, 1024, 1, 100, 100))).toEqual([
      "1/0/0@-206,-206",
      "1/1/0@50,-206",
      "1/0/1@-206,50",
      "1/1/1@50,50",
    ]);
  });

  it("fills only the first of each marker in the address", () => {
    const tiles = mapTiles({ ...config, tileUrl: "https://t.quobe.app/{z}/{x}/{y}?z={z}&y={y}" }, 1000, 500, 3, 10, 10);
    expect(tiles.map((t) => t.url)).toEqual(["https://t.quobe.app/3/3/1?z={z}&y={y}"]);
  });

  it("gives no tiles without a tile address", () => {
    expect(mapTiles({ ...config, tileUrl: "" }, 1000, 500, 3, 640, 160)).toEqual([]);
    expect(mapTiles({ ...config, tileUrl: undefined }, 1000, 500, 3, 640, 160)).toEqual([]);
  });
});

describe("nearestCity", () => {
  const city = (name: string, x: number, z: number) => ({ name, x, z });

  it.each([
    // American Truck Simulator: 20 m of world per map unit, so 3000 units are 60 km.
    ["exactly 60 km is named", [city("Reno", 3000, 0)], "ats", "Reno", 60],
    ["60.01 km is not", [city("Reno", 3000.5, 0)], "ats", null, null],
    ["the distance is straight across x and z", [city("Elko", 90, 120)], "ats", "Elko", 3],
    // Euro Truck Simulator 2: 19 m per unit.
    ["the scale follows the game", [city("Bremen", 0, 1000)], "ets2", "Bremen", 19],
    ["the nearest of several", [city("Far", 2000, 0), city("Near", 0, -500), city("Middle", 1000, 0)], "ats", "Near", 10],
    ["of two at the same distance the first", [city("First", 100, 0), city("Second", 0, -100)], "ats", "First", 2],
    ["none in an empty list", [], "ets2", null, null],
  ])("%s", (_name, cities, game, name, km) => {
    const found = nearestCity(cities, 0, 0, game);
    expect(found?.city.name ?? null).toBe(name);
    if (km !== null) expect(found!.km).toBeCloseTo(km, 10);
  });
});

describe("readCities", () => {
  it("keeps the valid records of an array, in order and with their names as they are", () => {
    const body = JSON.stringify([
      { name: " Rotterdam ", x: 1.5, z: -2, country: "nl" },
      { name: "   ", x: 0, z: 0 },
      { name: "", x: 0, z: 0 },
      { name: 42, x: 0, z: 0 },
      { name: "Text x", x: "10", z: 0 },
      { name: "No z", x: 10 },
      { name: "Null z", x: 10, z: null },
      null,
      "Hamburg",
      [1, 2],
      { name: "Hamburg", x: 3, z: 4 },
    ]);
    expect(readCities(body)).toEqual([
      { name: " Rotterdam ", x: 1.5, z: -2 },
      { name: "Hamburg", x: 3, z: 4 },
    ]);
  });

  it.each([
    ["an object", '{"cities":[{"name":"Reno","x":1,"z":2}]}'],
    ["a number", "12"],
    ["null", "null"],
    ["text that is not JSON", "<html>Not found</html>"],
    ["nothing", ""],
    ["more records than any game has", JSON.stringify(Array.from({ length: MAX_CITIES + 1 }, (_, i) => ({ name: `C${i}`, x: i, z: i })))],
  ])("gives no cities for %s", (_name, body) => {
    expect(readCities(body)).toEqual([]);
  });
});

describe("loadCities", () => {
  afterEach(() => vi.unstubAllGlobals());

  const stubFetch = (reply: () => Promise<Response>) => {
    const fetch = vi.fn(reply);
    vi.stubGlobal("fetch", fetch);
    return fetch;
  };

  it("asks once per address and shares the answer, a failed one included", async () => {
    const fetch = stubFetch(async () => new Response('[{"name":"Reno","x":1,"z":2}]'));
    const first = loadCities("https://maps.quobe.app/once.json");
    const second = loadCities("https://maps.quobe.app/once.json");
    expect(second).toBe(first);
    expect(await first).toEqual([{ name: "Reno", x: 1, z: 2 }]);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(fetch.mock.calls[0]).toEqual(["https://maps.quobe.app/once.json", { credentials: "omit" }]);

    fetch.mockImplementation(async () => new Response("[]", { status: 503 }));
    expect(await loadCities("https://maps.quobe.app/down.json")).toEqual([]);
    expect(await loadCities("https://maps.quobe.app/down.json")).toEqual([]);
    expect(fetch).toHaveBeenCalledTimes(2);
  });

  it.each<[string, () => Promise<Response>]>([
    ["a reply that is not OK", async () => new Response('[{"name":"Reno","x":1,"z":2}]', { status: 404 })],
    ["a failed request", async () => Promise.reject(new TypeError("Failed to fetch"))],
    ["a reply that is not JSON", async () => new Response("{")],
    [
      "a reply larger than any city list",
      async () => new Response(`[${'{"name":"Reno","x":1,"z":2},'.repeat(80_000)}{"name":"Elko","x":1,"z":2}]`),
    ],
    [
      "a reply that says it is larger than any city list",
      async () => new Response("[]", { headers: { "Content-Length": String(64 * 1024 * 1024) } }),
    ],
  ])("gives no cities for %s", async (name, reply) => {
    stubFetch(reply);
    expect(await loadCities(`https://maps.quobe.app/${encodeURIComponent(name)}.json`)).toEqual([]);
  });

  it("asks nothing of an address it may not load", async () => {
    const fetch = stubFetch(async () => new Response('[{"name":"Reno","x":1,"z":2}]'));
    expect(await loadCities("http://maps.quobe.example/cities.json")).toEqual([]);
    expect(fetch).not.toHaveBeenCalled();
  });
});
