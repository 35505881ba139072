import { TrayApp } from "../tray/TrayCard";
import { mount } from "./mount";

mount(<TrayApp />);
