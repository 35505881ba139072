import { AlertDialog as BaseAlertDialog } from "@base-ui/react/alert-dialog";
import type { ComponentProps } from "react";
import { cn } from "../../lib/cn";

type WithClassName<P> = Omit<P, "className"> & { className?: string };

/** The dialog's root; open it through `open` and `onOpenChange`. */
export function AlertDialog(props: ComponentProps<typeof BaseAlertDialog.Root>) {
  return <BaseAlertDialog.Root data-slot="alert-dialog" {...props} />;
}

/**
 * The backdrop and the dialog box, rendered in a portal. Centred by margins and sized without a
 * media query, and the backdrop's colour given whole: the program's web engine (Chromium 102 in
 * Qt 6.4) knows neither the `translate` property, range media queries nor color-mix().
 */
export function AlertDialogContent({
  className,
  ...props
}: WithClassName<ComponentProps<typeof BaseAlertDialog.Popup>>) {
  return (
    <BaseAlertDialog.Portal>
      <BaseAlertDialog.Backdrop
        data-slot="alert-dialog-overlay"
        className={cn(
          "fixed inset-0 z-50 bg-(--night-scrim) duration-200 ease-out",
          "data-open:animate-in data-open:fade-in-0 data-closed:animate-out data-closed:fade-out-0",
        )}
      />
      <BaseAlertDialog.Popup
        data-slot="alert-dialog-content"
        className={cn(
          "fixed inset-0 z-50 m-auto grid h-fit w-[min(28rem,calc(100%-2rem))] gap-5",
          "rounded-2xl border bg-card p-6 text-card-foreground shadow-(--float-shadow) outline-none",
          "duration-200 ease-out data-open:animate-in data-open:fade-in-0 data-open:zoom-in-95",
          "data-closed:animate-out data-closed:fade-out-0 data-closed:zoom-out-95",
          "motion-reduce:data-open:zoom-in-100 motion-reduce:data-closed:zoom-out-100",
          className,
        )}
        {...props}
      />
    </BaseAlertDialog.Portal>
  );
}

export function AlertDialogHeader({ className, ...props }: ComponentProps<"div">) {
  return <div data-slot="alert-dialog-header" className={cn("grid gap-1.5", className)} {...props} />;
}

export function AlertDialogFooter({ className, ...props }: ComponentProps<"div">) {
  return (
    <div data-slot="alert-dialog-footer" className={cn("flex flex-wrap justify-end gap-2", className)} {...props} />
  );
}

export function AlertDialogTitle({
  className,
  ...props
}: WithClassName<ComponentProps<typeof BaseAlertDialog.Title>>) {
  return (
    <BaseAlertDialog.Title
      data-slot="alert-dialog-title"
      className={cn("font-display text-xl font-semibold", className)}
      {...props}
    />
  );
}

export function AlertDialogDescription({
  className,
  ...props
}: WithClassName<ComponentProps<typeof BaseAlertDialog.Description>>) {
  return (
    <BaseAlertDialog.Description
      data-slot="alert-dialog-description"
      className={cn("text-sm text-muted-foreground", className)}
      {...props}
    />
  );
}
