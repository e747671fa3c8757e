// The landscapes dimmed behind every page but home and while the game runs
// (saturation 0.55, brightness 0.7). A CSS filter on the slides would make
// the view, which paints on the CPU, filter the whole window again for each
// step of the drift: about 15 % of a core at rest. So each picture is dimmed
// once into a canvas inside its slide, which covers the slide like its
// picture and fades in over it instead; a slide whose canvas is not ready
// yet keeps the filter.

// The colour matrix of the filter saturate(s) brightness(b), row by row.
export function dimMatrix(s, b) {
  return [
    0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s,
    0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s,
    0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s,
  ].map((v) => v * b);
}

// Applies the matrix to RGBA bytes in place (a Uint8ClampedArray rounds and
// clamps); alpha is kept.
export function dimPixels(data, m) {
  for (let i = 0; i < data.length; i += 4) {
    const r = data[i], g = data[i + 1], b = data[i + 2];
    data[i] = m[0] * r + m[1] * g + m[2] * b;
    data[i + 1] = m[3] * r + m[4] * g + m[5] * b;
    data[i + 2] = m[6] * r + m[7] * g + m[8] * b;
  }
}

const MATRIX = dimMatrix(0.55, 0.7);

async function dimmedCanvas(picture) {
  const img = new Image();
  img.src = picture;
  await img.decode();
  const canvas = document.createElement("canvas");
  canvas.className = "slide-dimmed";
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const ctx = canvas.getContext("2d");
  ctx.drawImage(img, 0, 0);
  const image = ctx.getImageData(0, 0, canvas.width, canvas.height);
  dimPixels(image.data, MATRIX);
  ctx.putImageData(image, 0, 0);
  return canvas;
}

// Gives each slide its dimmed canvas, one slide per task so that start-up
// is not held up; a picture that cannot be read leaves its slide filtered.
export async function prepareDimmedSlides(slides, pictures) {
  for (let i = 0; i < slides.length; i++) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    try {
      slides[i].append(await dimmedCanvas(pictures[i]));
      slides[i].classList.add("has-dimmed");
    } catch {
      // keeps the filter
    }
  }
}
