import("./core-Q1w2e3r4.js").then((m) => m.invoke("get_settings"));
