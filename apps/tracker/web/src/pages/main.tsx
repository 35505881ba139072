import { MainApp, MainError } from "../main/MainApp";
import { mount } from "./mount";

mount(<MainApp />, <MainError />);
