import { TrayApp, TrayError } from "../tray/TrayCard";
import { mount } from "./mount";

mount(<TrayApp />, <TrayError />);
