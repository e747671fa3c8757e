// The page script: one module, evaluated once the document is parsed. It
// wires the frame and calls bootPage as its last statement.
import "./styles/index.css";
import { wireFrame, bootPage } from "./frame.js";

wireFrame();
bootPage();
