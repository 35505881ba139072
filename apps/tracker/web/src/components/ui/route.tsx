import { ArrowRight } from "lucide-react";
import { cn } from "../../lib/cn";

export interface RouteProps {
  /** The line's element: a span inside a button, which may hold no paragraph. */
  as?: "p" | "span";
  from: string;
  to: string;
  /** Classes of the line; the cities wrap unless it says otherwise. */
  className?: string;
  /** Classes of each city's name (such as truncate). */
  cityClassName?: string;
  /** Classes of the arrow: its size and colour. */
  arrowClassName?: string;
  arrowStrokeWidth?: number;
}

/** A job's route on one line: the start, an arrow that screen readers read as "to", and the end. */
export function Route({ as: Line = "p", from, to, className, cityClassName, arrowClassName, arrowStrokeWidth }: RouteProps) {
  return (
    <Line className={cn("flex min-w-0 items-center", className)}>
      <span className={cn("min-w-0", cityClassName)}>{from}</span>
      <ArrowRight
        role="img"
        aria-label="to"
        aria-hidden={false}
        strokeWidth={arrowStrokeWidth}
        className={cn("shrink-0", arrowClassName)}
      />
      <span className={cn("min-w-0", cityClassName)}>{to}</span>
    </Line>
  );
}
