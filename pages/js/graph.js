// The frame shared by the profile and trend graphs (class "SGraph"): a title
// ("curveTitle"), a row of buttons, a canvas with the curve and its axes, and
// a legend line. The vertical axis spans the data when "YAutoScale" is set,
// else "Span" above and below the data's mean.
class GraphFrame {
  constructor(element, props) {
    this.props = props;
    this.decimals = Math.min(Math.max(props.number('Accuracy', 1), 0), 20);
    this.bar = props.text('lineOrBar') === 'bar';
    this.autoScale = props.flag('YAutoScale');
    this.span = props.number('Span', 5) > 0 ? props.number('Span', 5) : 5;
    this.ignoreZeros = props.flag('IgnoreZeros');
    this.curveColour = props.colour('curveColor', '#000000');
    this.series = null;
    this.drawn = 0;
    this.segments = 0;

    this.root = document.createElement('div');
    this.root.className = 'graph';
    this.root.style.width = props.size('Width', '100%');
    this.root.style.height = props.size('Height', '300px');
    this.root.style.backgroundColor = props.colour('BackColor', '#ffffff');
    this.root.style.fontSize = props.text('FontSize', '11px');

    this.title = this.addPart('div', 'graph-title');
    this.title.textContent = props.text('curveTitle');
    this.buttons = this.addPart('div', 'graph-buttons');
    this.canvas = this.addPart('canvas', 'graph-canvas');
    this.legend = this.addPart('div', 'graph-legend');
    element.textContent = '';
    element.appendChild(this.root);

    if (props.flag('enableSpanBtn')) {
      this.addButton('Span +', () => this.setSpan(this.span * 2));
      this.addButton('Span \u2212', () => this.setSpan(this.span / 2));
    }
    if (props.flag('enableBarBtn'))
      this.addButton('Line/Bar', () => { this.bar = !this.bar; this.redraw(); });

    new ResizeObserver(() => this.redraw()).observe(this.canvas);
  }

  addPart(tag, className) {
    const part = document.createElement(tag);
    part.className = className;
    this.root.appendChild(part);
    return part;
  }

  addButton(text, onClick) {
    const button = document.createElement('button');
    button.textContent = text;
    button.addEventListener('click', onClick);
    this.buttons.appendChild(button);
    return button;
  }

  setSpan(span) {
    this.autoScale = false;
    this.span = span;
    this.redraw();
  }

  // series: { points: [{x, y}], xMin, xMax, xLabel(x), width (of one bar),
  //          gap (the longest step between two points that the line still
  //          joins; none: every step) }
  draw(series) {
    this.series = series;
    this.redraw();
  }

  yRange(ys) {
    if (ys.length === 0)
      return [0, 1];
    if (!this.autoScale) {
      const mean = ys.reduce((a, b) => a + b, 0) / ys.length;
      return [mean - this.span, mean + this.span];
    }
    let low = Math.min(...ys);
    let high = Math.max(...ys);
    if (low === high) {
      low -= 1;
      high += 1;
    }
    const pad = (high - low) * 0.05;
    return [low - pad, high + pad];
  }

  redraw() {
    const canvas = this.canvas;
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (width <= 0 || height <= 0)
      return;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    const ctx = canvas.getContext('2d');
    this.segments = 0;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, width, height);

    const area = { left: 56, top: 6, right: width - 20, bottom: height - 20 };
    if (area.right <= area.left || area.bottom <= area.top)
      return;
    const series = this.series || { points: [], xMin: 0, xMax: 1, xLabel: x => String(x), width: 0 };
    const points = series.points.filter(p => Number.isFinite(p.y) && !(this.ignoreZeros && p.y === 0));
    const [yLow, yHigh] = this.yRange(points.map(p => p.y));
    const xSpan = series.xMax - series.xMin || 1;
    const px = x => area.left + (x - series.xMin) / xSpan * (area.right - area.left);
    const py = y => area.bottom - (y - yLow) / (yHigh - yLow) * (area.bottom - area.top);

    this.drawAxes(ctx, area, series, yLow, yHigh, px, py);

    ctx.save();
    ctx.beginPath();
    ctx.rect(area.left, area.top, area.right - area.left, area.bottom - area.top);
    ctx.clip();
    ctx.strokeStyle = this.curveColour;
    ctx.fillStyle = this.curveColour;
    ctx.lineWidth = 1.5;
    if (this.bar) {
      const barWidth = Math.max(1, (series.width || 0) / xSpan * (area.right - area.left) - 1);
      points.forEach(p => {
        const top = py(p.y);
        ctx.fillRect(px(p.x) - barWidth / 2, top, barWidth, area.bottom - top);
      });
    } else {
      // A line in pieces: a step longer than the gap starts a new piece.
      let segments = 0;
      ctx.beginPath();
      points.forEach((p, i) => {
        if (i === 0 || (series.gap !== undefined && p.x - points[i - 1].x > series.gap)) {
          ctx.moveTo(px(p.x), py(p.y));
          ++segments;
        } else {
          ctx.lineTo(px(p.x), py(p.y));
        }
      });
      ctx.stroke();
      this.segments = segments;
    }
    ctx.restore();
    this.drawn = points.length;
  }

  drawAxes(ctx, area, series, yLow, yHigh, px, py) {
    ctx.strokeStyle = '#888';
    ctx.fillStyle = '#333';
    ctx.lineWidth = 1;
    ctx.font = '10px sans-serif';
    ctx.strokeRect(area.left, area.top, area.right - area.left, area.bottom - area.top);

    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    for (let i = 0; i <= 4; ++i) {
      const y = yLow + (yHigh - yLow) * i / 4;
      ctx.fillText(y.toFixed(this.decimals), area.left - 4, py(y));
      this.gridLine(ctx, area.left, py(y), area.right, py(y));
    }
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    for (let i = 0; i <= 4; ++i) {
      const x = series.xMin + (series.xMax - series.xMin) * i / 4;
      ctx.fillText(series.xLabel(x), px(x), area.bottom + 4);
    }
  }

  gridLine(ctx, x1, y1, x2, y2) {
    ctx.save();
    ctx.strokeStyle = '#ddd';
    ctx.beginPath();
    ctx.moveTo(x1, y1);
    ctx.lineTo(x2, y2);
    ctx.stroke();
    ctx.restore();
  }

  format(value) {
    const number = Number(value);
    return Number.isFinite(number) ? number.toFixed(this.decimals) : '---';
  }
}
