// Run-time element objects of the display pages. Each live element is a div
// of class "SWidget" or "SGraph" whose script constructs
//   var <id> = new STagObject('<id>', { ...element properties... });
// The object keeps the id, the property object and the element (as the edit
// mode's element objects do) and draws the element by its tag key:
//   tagname          value widget           (valuewidget.js)
//   profileTagname   profile graph          (profilegraph.js)
//   tndTagname       trend graph            (trendgraph.js)
// Other graph kinds (colour map, average profile, CD actuator) are named in
// the element but not drawn.
//
// While the browser edits the page, its edit-mode element object (EditMode)
// takes clicks and double-clicks; the element is then drawn as it looks live
// but without values, in a root of its own that the saved page does not
// keep.
function STagObject(id, jsonObj) {
  if (typeof EditMode === 'object' && EditMode !== null && EditMode.STagObject !== STagObject) {
    EditMode.STagObject.call(this, id, jsonObj);
    this.view = null;
    if (this.element && !this.IsTemplateObj)
      this.view = STagObject.draw(EditMode.viewRoot(this.element), this, true);
    return;
  }

  this.uniqueId = id;
  this.json = jsonObj || {};
  this.element = document.getElementById(id);
  this.IsTemplateObj = this.json.IsTemplateObj === true ? true : 0;
  const tag = key => (typeof this.json[key] === 'string' ? this.json[key] : null);
  this.tagname = tag('tagname');
  this.profileTagname = tag('profileTagname');
  this.tndTagname = tag('tndTagname');
  this.CDActuatorTagname = tag('CDActuatorTagname');
  this.CDActuatorSPTagname = tag('CDActuatorSPTagname');
  this.colorMapTagname = tag('colorMapTagname');
  this.avgProfileTagname = tag('avgProfileTagname');
  this.view = null;
  if (!this.element || this.IsTemplateObj)
    return;
  this.view = STagObject.draw(this.element, this, false);
}

// The view of an element object inside where; beingEdited: drawn without values
// and without reacting to the operator.
STagObject.draw = function (where, object, beingEdited) {
  const json = object.json || {};
  if (object.tagname)
    return new ValueWidget(where, json, beingEdited);
  if (object.profileTagname)
    return new ProfileGraph(where, json, beingEdited);
  if (object.tndTagname)
    return new TrendGraph(where, json, beingEdited);
  where.textContent = 'This kind of graph is not drawn here: '
    + (object.colorMapTagname || object.avgProfileTagname || object.CDActuatorTagname || '(no tag)');
  return null;
};
