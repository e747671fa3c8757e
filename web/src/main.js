import "./styles/index.css";
// The page script: wired up in the following commits.
