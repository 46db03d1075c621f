// A small map of the geoid: N on a 1° lattice (the engine's heights()),
// coloured blue below the ellipsoid and red above, in an equirectangular
// picture with a graticule; points drawn over it.

const Width = 360;
const Height = 180;
const Range = 100;  // metres at full colour

// The lattice's N at the centres of its 1° cells, row 0 north.
export function lattice(geoid) {
  const lat = new Float64Array(Width * Height);
  const lon = new Float64Array(Width * Height);
  for (let i = 0; i < Height; ++i) {
    for (let j = 0; j < Width; ++j) {
      lat[i * Width + j] = 89.5 - i;
      lon[i * Width + j] = -179.5 + j;
    }
  }
  return geoid.heights(lat, lon);
}

function colour(n) {
  if (!Number.isFinite(n)) {
    return [150, 150, 150];
  }
  const t = Math.max(-1, Math.min(1, n / Range));
  const white = [247, 247, 247];
  const end = t < 0 ? [33, 102, 172] : [178, 24, 43];
  const u = Math.abs(t);
  return white.map((w, k) => Math.round(w + (end[k] - w) * u));
}

export class GeoidMap {
  constructor(canvas, heights) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d');
    this.background = document.createElement('canvas');
    this.background.width = Width;
    this.background.height = Height;
    const image = this.background.getContext('2d').createImageData(Width, Height);
    let low = Infinity;
    let high = -Infinity;
    heights.forEach((n, k) => {
      const [r, g, b] = colour(n);
      image.data.set([r, g, b, 255], 4 * k);
      if (n < low) low = n;
      if (n > high) high = n;
    });
    this.background.getContext('2d').putImageData(image, 0, 0);
    this.low = low;
    this.high = high;
    this.points = new Float64Array(0);
    this.point = null;
    this.draw();
  }

  // The canvas position of latitude a, longitude b (longitude taken into -180..180).
  place(a, b) {
    const w = this.canvas.width;
    const h = this.canvas.height;
    const lon = ((((b + 180) % 360) + 360) % 360) - 180;
    return [((lon + 180) / 360) * w, ((90 - a) / 180) * h];
  }

  draw() {
    const c = this.context;
    const w = this.canvas.width;
    const h = this.canvas.height;
    c.imageSmoothingEnabled = true;
    c.drawImage(this.background, 0, 0, w, h);
    c.strokeStyle = 'rgba(40, 40, 40, 0.25)';
    c.lineWidth = 1;
    c.beginPath();
    for (let lon = -150; lon < 180; lon += 30) {
      const [x] = this.place(0, lon);
      c.moveTo(Math.round(x) + 0.5, 0);
      c.lineTo(Math.round(x) + 0.5, h);
    }
    for (let lat = -60; lat <= 60; lat += 30) {
      const [, y] = this.place(lat, 0);
      c.moveTo(0, Math.round(y) + 0.5);
      c.lineTo(w, Math.round(y) + 0.5);
    }
    c.stroke();
    c.fillStyle = '#111';
    for (let k = 0; k + 1 < this.points.length; k += 2) {
      const a = this.points[k];
      if (a >= -90 && a <= 90 && Number.isFinite(this.points[k + 1])) {
        const [x, y] = this.place(a, this.points[k + 1]);
        c.fillRect(x - 1, y - 1, 2, 2);
      }
    }
    if (this.point) {
      const [x, y] = this.place(this.point[0], this.point[1]);
      c.lineWidth = 5;
      c.strokeStyle = '#fff';
      this.cross(x, y);
      c.lineWidth = 2.5;
      c.strokeStyle = '#000';
      this.cross(x, y);
    }
  }

  cross(x, y) {
    const c = this.context;
    c.beginPath();
    c.moveTo(x - 8, y - 8);
    c.lineTo(x + 8, y + 8);
    c.moveTo(x + 8, y - 8);
    c.lineTo(x - 8, y + 8);
    c.stroke();
  }

  setPoints(points) {
    this.points = points;
    this.draw();
  }

  setPoint(point) {
    this.point = point;
    this.draw();
  }
}
