import { Placeholder } from "../gallery/Placeholder";
import { mount } from "./mount";

mount(<Placeholder title="Job popup" />);
