import type { ComponentProps } from "react";
import { cn } from "../../lib/cn";

/** A pulsing placeholder; the caller gives it the size of what it stands for. */
export function Skeleton({ className, ...props }: ComponentProps<"div">) {
  return <div data-slot="skeleton" className={cn("animate-pulse rounded-md bg-muted", className)} {...props} />;
}
