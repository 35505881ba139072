import { memo, useEffect, useMemo, useRef, useState } from "react";
import { formatDistance } from "../lib/format";
import type { Game, MapConfig } from "../lib/types";
import { type City, IN_CITY_KM, loadCities, mapTiles, mapZoom, nearestCity } from "./map";
import { Card } from "./widgets";

export interface MiniMapProps {
  config: MapConfig;
  /** The truck's world position; a value that was not finite arrives as null. */
  x: number | null;
  z: number | null;
  miles: boolean;
  game: Game;
}

/** The game's city list; it stays as it was while there is no address, and a list that arrives
 *  after the address changed or the map went away is dropped. */
function useCities(address: string | undefined): City[] {
  const [cities, setCities] = useState<City[]>([]);
  useEffect(() => {
    if (!address) return;
    let current = true;
    loadCities(address).then((list) => current && setCities(list));
    return () => {
      current = false;
    };
  }, [address]);
  return cities;
}

/** The band of tiles with the truck's marker in its middle. Tiles are keyed by their place on the
 *  map, so while the truck moves the tiles that stay in view keep their images. They are laid out
 *  around the first of them in a layer of their own, which a push only shifts: the compositor moves
 *  the picture it has instead of the page drawing every tile anew, which took most of a push's work. */
function Strip({ config, zoom, x, z }: { config: MapConfig; zoom: number; x: number; z: number }) {
  const strip = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });

  useEffect(() => {
    // The observer reports the size once laid out and again on every change, without making the
    // page lay itself out early to measure it.
    const observer = new ResizeObserver(([entry]) => {
      const { width, height } = entry.contentRect;
      setSize((old) => (old.width === width && old.height === height ? old : { width, height }));
    });
    observer.observe(strip.current!);
    return () => observer.disconnect();
  }, []);

  const tiles = size.width > 0 ? mapTiles(config, x, z, zoom, size.width, size.height) : [];
  const origin = tiles[0] ?? { left: 0, top: 0 };
  return (
    <div ref={strip} aria-hidden="true" className="relative h-40 overflow-hidden bg-[#17110c] contain-strict">
      <div
        className="absolute top-0 left-0 will-change-transform"
        style={{ transform: `translate(${origin.left}px, ${origin.top}px)` }}
      >
        {tiles.map((tile) => (
          <img
            key={tile.key}
            src={tile.url}
            alt=""
            draggable={false}
            decoding="async"
            className="absolute max-w-none select-none"
            style={{ left: tile.left - origin.left, top: tile.top - origin.top, width: tile.size, height: tile.size }}
          />
        ))}
      </div>
      <span className="absolute inset-0 m-auto size-3.5 rounded-full border-2 border-[#17110c] bg-primary shadow-[0_0_0_6px_rgba(245,165,36,0.25)]" />
    </div>
  );
}

function Caption({ cities, x, z, miles, game }: { cities: City[]; x: number; z: number; miles: boolean; game: Game }) {
  const near = nearestCity(cities, x, z, game);
  if (near === null) return <>On the road</>;
  const name = <span className="font-medium text-foreground">{near.city.name}</span>;
  if (near.km < IN_CITY_KM) return <>In {name}</>;
  return (
    <>
      Near {name} · {formatDistance(near.km, miles ? "mi" : "km")} away
    </>
  );
}

/** The Live page's map: the web service's tiles around the truck and the nearest city. Draws
 *  nothing without a tile set it may load or without a position. */
export const MiniMap = memo(function MiniMap({ config, x, z, miles, game }: MiniMapProps) {
  const cities = useCities(config.citiesUrl);
  const zoom = useMemo(() => mapZoom(config), [config]);
  if (zoom === null || x === null || z === null || !Number.isFinite(x) || !Number.isFinite(z)) return null;
  return (
    <Card aria-label="Where you are" className="overflow-hidden p-0">
      <Strip config={config} zoom={zoom} x={x} z={z} />
      <p className="border-t px-4 py-2.5 text-sm text-muted-foreground tabular">
        <Caption cities={cities} x={x} z={z} miles={miles} game={game} />
      </p>
    </Card>
  );
});
