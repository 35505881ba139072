import { Button as BaseButton } from "@base-ui/react/button";
import { cva, type VariantProps } from "class-variance-authority";
import type { ComponentProps } from "react";
import { cn } from "../../lib/cn";

export const buttonVariants = cva(
  [
    "group/button inline-flex shrink-0 items-center justify-center rounded-lg border border-transparent bg-clip-padding",
    "text-sm font-semibold whitespace-nowrap outline-none select-none",
    "transition-[transform,background-color,border-color,color] duration-150 ease-out",
    "focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-background",
    // A button that opens a popup keeps still; the popup is the feedback. A transform, since the
    // program's web engine knows no `scale` property.
    "[&:not([aria-haspopup])]:active:[transform:scale(0.97)] motion-reduce:[&:not([aria-haspopup])]:active:transform-none",
    "disabled:pointer-events-none disabled:opacity-50",
    "[&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4",
  ],
  {
    variants: {
      variant: {
        default: "border-primary bg-primary text-primary-foreground hover:border-[#e89a17] hover:bg-[#e89a17]",
        outline: "border-control-border bg-card text-foreground hover:bg-secondary",
        ghost: "hover:bg-muted/50 hover:text-foreground",
        destructive:
          "border-destructive/75 bg-card text-destructive hover:bg-destructive-hover focus-visible:ring-destructive",
      },
      size: {
        default: "h-10 gap-2 px-4",
        sm: "h-9 gap-1.5 rounded-md px-3 text-[13px] sm:h-8 [&_svg:not([class*='size-'])]:size-3.5",
      },
    },
    defaultVariants: { variant: "default", size: "default" },
  },
);

export type ButtonProps = Omit<ComponentProps<typeof BaseButton>, "className"> &
  VariantProps<typeof buttonVariants> & { className?: string };

export function Button({ className, variant, size, ...props }: ButtonProps) {
  return (
    <BaseButton data-slot="button" className={cn(buttonVariants({ variant, size }), className)} {...props} />
  );
}
