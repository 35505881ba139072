import { ArrowRight } from "lucide-react";
import { cn } from "../../lib/cn";

export interface RouteProps {
  /** The line's element: a span inside a button, which may hold no paragraph; a heading where
   *  the route is a card's title. */
  as?: "p" | "span" | "h2";
  from: string;
  to: string;
  /** Classes of the line; the cities wrap unless it says otherwise. */
  className?: string;
  /** One line: a city's name that does not fit is cut with an ellipsis. A short name stays whole
   *  while the other takes the rest of the line; two long ones get half of it each. */
  cut?: boolean;
  /** Classes of each city's name. */
  cityClassName?: string;
  /** Classes of the arrow: its size and colour. */
  arrowClassName?: string;
  arrowStrokeWidth?: number;
}

/** A job's route on one line: the start, an arrow that screen readers read as "to", and the end. */
export function Route({ as: Line = "p", from, to, className, cut, cityClassName, arrowClassName, arrowStrokeWidth }: RouteProps) {
  const city = cn("min-w-0", cut && "truncate", cityClassName);
  return (
    <Line
      className={cn(
        // Grid tracks share what is left of the line evenly, up to each name's full width.
        cut ? "grid grid-cols-[minmax(0,max-content)_max-content_minmax(0,max-content)]" : "flex",
        "min-w-0 items-center",
        className,
      )}
    >
      <span className={city}>{from}</span>
      <ArrowRight
        role="img"
        aria-label="to"
        aria-hidden={false}
        strokeWidth={arrowStrokeWidth}
        className={cn("shrink-0", arrowClassName)}
      />
      <span className={city}>{to}</span>
    </Line>
  );
}
