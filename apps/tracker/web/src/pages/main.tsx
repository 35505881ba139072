import { Gallery } from "../gallery/Gallery";
import { mount } from "./mount";

mount(<Gallery />);
