import { cn } from "../../lib/cn";

const POST = { x: 29.5, y: 18, width: 5, height: 36, rx: 2.5 };
const SIGN = "M19 13.5a2.5 2.5 0 0 1 2.5-2.5H40l5 3.5v3L40 21H21.5a2.5 2.5 0 0 1-2.5-2.5z";

/** The product mark: two crossed signposts on an amber tile. */
export function Logo({ className }: { className?: string }) {
  return (
    <svg viewBox="0 0 64 64" aria-hidden="true" focusable="false" className={cn("size-6", className)}>
      <rect width="64" height="64" rx="18" fill="#f5a524" />
      <g fill="#1a1204" transform="translate(32 32) scale(0.74) translate(-32 -32)">
        <g transform="rotate(-45 32 32)">
          <rect {...POST} />
          <path d={SIGN} />
        </g>
        {/* The same post turned the other way (the tilted post, mirrored), outlined in amber beneath its
            fill, which cuts a gap where the two cross. */}
        <g
          transform="translate(64 0) scale(-1 1) rotate(-45 32 32)"
          stroke="#f5a524"
          strokeWidth="3.5"
          strokeLinejoin="round"
          paintOrder="stroke"
        >
          <rect {...POST} />
          <path d={SIGN} />
        </g>
      </g>
    </svg>
  );
}
