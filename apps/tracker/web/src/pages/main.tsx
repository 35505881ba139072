import { MainApp } from "../main/MainApp";
import { mount } from "./mount";

mount(<MainApp />);
