// The procession that walks above the play dock while the game starts. Created
// stopped at start-up; its drawing comes with the launch parade's own work.
let parade = null;

export class Parade {
  constructor(canvas, sheetUrl) {
    this.canvas = canvas;
    this.ctx = canvas?.getContext("2d") ?? null;
    this.img = new Image();
    this.img.src = sheetUrl;
    this.running = false;
  }

  start() {
    this.running = true;
  }

  stop() {
    this.running = false;
    if (this.ctx) this.ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
  }
}

export const getParade = () => parade;
export function setParade(p) {
  parade = p;
}
