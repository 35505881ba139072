import { PopupApp, PopupError } from "../popup/JobPopup";
import { mount } from "./mount";

mount(<PopupApp />, <PopupError />);
