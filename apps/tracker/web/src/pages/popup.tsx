import { PopupApp } from "../popup/JobPopup";
import { mount } from "./mount";

mount(<PopupApp />);
