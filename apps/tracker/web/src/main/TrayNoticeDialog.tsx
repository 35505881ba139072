import { useEffect, useRef, useState } from "react";
import { invoke, listen } from "../bridge/bridge";
import type { PlainCommand } from "../bridge/commands";
import {
  AlertDialog,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "../components/ui/alert-dialog";
import { Button } from "../components/ui/button";

// None of the answers is awaited: the tracker hides the window or exits, and a failure would have
// nowhere to show.
const tell = (command: PlainCommand) => void invoke(command).catch(() => {});

/** The notice the tracker asks for the first time the player closes the main window. */
export function TrayNoticeDialog() {
  const [open, setOpen] = useState(false);
  const closeToTray = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const registration = listen("tray-notice", () => setOpen(true));
    return () => void registration.then((unlisten) => unlisten(), () => {});
  }, []);

  return (
    <AlertDialog
      open={open}
      onOpenChange={(next, details) => {
        // Only Escape closes it from the outside; it keeps the window open.
        if (!next && details.reason === "escape-key") {
          setOpen(false);
          tell("keep_open");
        }
      }}
    >
      <AlertDialogContent initialFocus={closeToTray}>
        <AlertDialogHeader>
          <AlertDialogTitle>Quobe keeps running in the tray</AlertDialogTitle>
          <AlertDialogDescription>
            Closing this window does not stop tracking. Quobe stays in the system tray of your panel and keeps logging
            your deliveries. Click its icon there for a quick look, with Open Quobe to bring this window back; to stop
            Quobe, right-click the icon and choose Quit Quobe.
          </AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <Button variant="ghost" onClick={() => tell("quit")}>
            Quit Quobe
          </Button>
          <Button
            ref={closeToTray}
            onClick={() => {
              setOpen(false);
              tell("hide_to_tray");
            }}
          >
            Close to tray
          </Button>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
