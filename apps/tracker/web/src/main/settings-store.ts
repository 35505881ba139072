import { type Bridge, bridge as pageBridge, failureText } from "../bridge/bridge";
import { Sequence, Store } from "../lib/store";
import type { Settings } from "../lib/types";

type SettingCommand = "set_start_at_login" | "set_job_notifications" | "set_discord_status" | "set_testing_copy";

export interface SettingsState {
  settings: Settings | null;
  error: string | null;
  saving: boolean;
}

/** The settings as one section of the Settings page keeps them; each section has its own. */
export class SettingsStore extends Store<SettingsState> {
  private readonly sequence = new Sequence();

  constructor(private readonly bridge: Bridge = pageBridge()) {
    super({ settings: null, error: null, saving: false });
  }

  start() {
    const ticket = this.sequence.next();
    this.bridge.invoke("get_settings").then(
      (settings) => this.sequence.settle(ticket) && this.update({ settings }),
      (failure) => this.sequence.settle(ticket) && this.update({ error: failureText(failure) }),
    );
  }

  readonly setStartAtLogin = (enabled: boolean) => this.save("set_start_at_login", enabled);
  readonly setJobNotifications = (enabled: boolean) => this.save("set_job_notifications", enabled);
  readonly setDiscordStatus = (enabled: boolean) => this.save("set_discord_status", enabled);
  readonly setTestingCopy = (enabled: boolean) => this.save("set_testing_copy", enabled);

  private async save(command: SettingCommand, enabled: boolean) {
    const ticket = this.sequence.next();
    this.update({ saving: true, error: null });
    try {
      const settings = await this.bridge.invoke(command, { enabled });
      if (this.sequence.settle(ticket)) this.update({ settings });
    } catch (failure) {
      // A failed save keeps the last settings, so the switch goes on showing what holds.
      this.update({ error: failureText(failure) });
    } finally {
      this.update({ saving: false });
    }
  }
}
