#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Small valid inputs of every kind each reader takes, and the hostile inputs that once
broke a reader (kept as seeds so the replay in the test suite guards against them)."""
import gzip, io, os, struct, tarfile

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')

def put(target, name, data):
    folder = os.path.join(root, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode('utf-8')
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)

# ---- PLY -----------------------------------------------------------------------------
tetra_v = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)]
tetra_f = [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)]

def ply_ascii(face_colors=False, polygons=False, extra=''):
    lines = ['ply', 'format ascii 1.0', 'comment seed', 'element vertex 4',
             'property float x', 'property float y', 'property float z']
    lines += ['element face %d' % (len(tetra_f) - (1 if polygons else 0)),
              'property list uchar int vertex_indices']
    if face_colors:
        lines += ['property uchar red', 'property uchar green', 'property uchar blue']
    lines += extra.splitlines() + ['end_header']
    lines += ['%g %g %g' % v for v in tetra_v]
    faces = tetra_f[:2] + [(0, 3, 2, 1)] if polygons else tetra_f
    for f in faces:
        row = '%d %s' % (len(f), ' '.join(map(str, f)))
        lines.append(row + (' 200 10 30' if face_colors else ''))
    return '\n'.join(lines) + '\n'

def ply_binary(order):
    fmt = '<' if order == 'little' else '>'
    head = ('ply\nformat binary_%s_endian 1.0\nelement vertex 4\nproperty double x\n'
            'property double y\nproperty double z\nproperty uchar red\nproperty uchar green\n'
            'property uchar blue\nelement face 4\nproperty list uchar uint vertex_indices\n'
            'end_header\n' % order).encode()
    body = b''.join(struct.pack(fmt + 'dddBBB', *v, 10, 20, 30) for v in tetra_v)
    body += b''.join(struct.pack(fmt + 'BIII', 3, *f) for f in tetra_f)
    return head + body

def two_face_elements():
    # Two elements named "face", one with colours and one without: the colour array must
    # still hold one colour per face (or the file is refused).
    head = ('ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\n'
            'property float y\nproperty float z\nelement face 2\n'
            'property list uchar int vertex_indices\nproperty uchar red\nproperty uchar green\n'
            'property uchar blue\nelement face 2\nproperty list uchar int vertex_indices\n'
            'end_header\n').encode()
    body = b''.join(struct.pack('<fff', *v) for v in tetra_v)
    body += b''.join(struct.pack('<BiiiBBB', 3, *f, 1, 2, 3) for f in tetra_f[:2])
    body += b''.join(struct.pack('<Biiii', 4, 0, 1, 2, 3) for _ in range(2))
    return head + body

def ply_face_extras(fmt):
    # Vertex flags; face flags, quality, per-corner texture coordinates and colours, one
    # polygon among the triangles.
    head = ('ply\nformat %s 1.0\nelement vertex 4\nproperty float x\nproperty float y\n'
            'property float z\nproperty int flags\nelement face 3\n'
            'property list uchar int vertex_indices\nproperty int flags\nproperty float quality\n'
            'property list uchar float texcoord\nproperty int texnumber\n'
            'property list uchar float color\nend_header\n' % fmt).encode()
    faces = [tetra_f[0], tetra_f[1], (0, 3, 2, 1)]
    if fmt == 'ascii':
        body = ''.join('%g %g %g 32\n' % v for v in tetra_v)
        for i, f in enumerate(faces):
            uv = ' '.join('%g %g' % (0.25 * k, 0.5) for k in range(len(f)))
            rgb = ' '.join('%g %g %g' % (1, 0.5, 0) for _ in f)
            body += '%d %s 32 %g %d %s 0 %d %s\n' % (len(f), ' '.join(map(str, f)), i + 0.5,
                                                     2 * len(f), uv, 3 * len(f), rgb)
        return head + body.encode()
    o = '<' if 'little' in fmt else '>'
    body = b''.join(struct.pack(o + 'fffi', *v, 32) for v in tetra_v)
    for i, f in enumerate(faces):
        n = len(f)
        body += struct.pack(o + 'B%di' % n, n, *f) + struct.pack(o + 'if', 32, i + 0.5)
        body += struct.pack(o + 'B%df' % (2 * n), 2 * n, *[x for k in range(n) for x in (0.25 * k, 0.5)])
        body += struct.pack(o + 'iB%df' % (3 * n), 0, 3 * n, *([1.0, 0.5, 0.0] * n))
    return head + body

for target in ('ply_codec', 'ply_mesh'):
    put(target, 'ascii-face-extras.ply', ply_face_extras('ascii'))
    put(target, 'binary-le-face-extras.ply', ply_face_extras('binary_little_endian'))
    put(target, 'binary-be-face-extras.ply', ply_face_extras('binary_big_endian'))
for target in ('ply_codec', 'ply_mesh'):
    put(target, 'ascii.ply', ply_ascii())
    put(target, 'ascii-face-colours.ply', ply_ascii(face_colors=True))
    put(target, 'ascii-polygon.ply', ply_ascii(polygons=True))
    put(target, 'binary-le.ply', ply_binary('little'))
    put(target, 'binary-be.ply', ply_binary('big'))
    put(target, 'two-face-elements.ply', two_face_elements())
    put(target, 'huge-count.ply', 'ply\nformat ascii 1.0\nelement vertex 4294967295\nproperty float x\nend_header\n1\n')

# ---- archives ------------------------------------------------------------------------
def tar_bytes(entries, compress):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode='w', format=tarfile.PAX_FORMAT) as tar:
        for name, data in entries:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 0
            tar.addfile(info, io.BytesIO(data))
    data = raw.getvalue()
    return gzip.compress(data, mtime=0) if compress else data

entries = [('scenetree.xml', b'<!DOCTYPE qelproject>\n<scene/>\n'), ('infos.xml', b'<infos/>\n'),
           ('models/0123456789abcdef0123456789abcdef.qelmodel', b'\0' * 8)]
put('archive', 'project.tar.gz', tar_bytes(entries, True))
put('archive', 'project.tar', tar_bytes(entries, False))
# A header that announces an entry of about 500 MB and ends right after: opening must
# fail without reserving the announced size.
header = bytearray(512)
header[0:4] = b'big\0'
header[100:108] = b'0000644\0'
header[124:136] = b'%011o\0' % (500 * 1024 * 1024)
header[136:148] = b'00000000000\0'
header[156:157] = b'0'
header[257:263] = b'ustar\0'
header[263:265] = b'00'
header[148:156] = b' ' * 8
header[148:156] = b'%06o\0 ' % sum(header)
put('archive', 'announces-500mb.tar.gz', gzip.compress(bytes(header), mtime=0))

def gnu_sparse(name, real_size, pieces):
    """An old-style GNU sparse entry ('S') as GNU tar --sparse writes it: the pieces
    (offset, bytes) stored, zeros elsewhere; four map entries in the header, the rest in
    extension blocks of 21."""
    def octal(value, width):
        return b'%0*o\0' % (width - 1, value)
    head = bytearray(512)
    head[0:len(name)] = name.encode()
    head[100:108] = octal(0o644, 8)
    head[108:116] = octal(0, 8)
    head[116:124] = octal(0, 8)
    stored = b''.join(data for _, data in pieces)
    head[124:136] = octal(len(stored), 12)
    head[136:148] = octal(0, 12)
    head[156:157] = b'S'
    head[257:265] = b'ustar  \0'
    def entry(block, at, piece):
        block[at:at + 12] = octal(piece[0], 12)
        block[at + 12:at + 24] = octal(len(piece[1]), 12)
    for i, piece in enumerate(pieces[:4]):
        entry(head, 386 + 24 * i, piece)
    head[482] = 1 if len(pieces) > 4 else 0
    head[483:495] = octal(real_size, 12)
    head[148:156] = b' ' * 8
    head[148:156] = b'%06o\0 ' % sum(head)
    out = bytes(head)
    rest = pieces[4:]
    while rest:
        block = bytearray(512)
        for i, piece in enumerate(rest[:21]):
            entry(block, 24 * i, piece)
        rest = rest[21:]
        block[504] = 1 if rest else 0
        out += bytes(block)
    return out + stored + b'\0' * (-len(stored) % 512)

# Sparse entries: one with pieces in extension blocks, one that is all hole.
sparse_pieces = [(i * 4096, bytes([65 + i]) * 10) for i in range(7)]
sparse = gnu_sparse('notes/sparse.bin', 40000, sparse_pieces) + gnu_sparse('notes/holes.bin', 20000, [(20000, b'')]) \
    + tar_bytes(entries, False)
put('archive', 'gnu-sparse.tar', sparse)

# ---- mesh entries --------------------------------------------------------------------
def mesh_entry(colours):
    out = struct.pack('<II', len(tetra_v), len(tetra_f))
    for v in tetra_v:
        out += struct.pack('<ddddddI', *v, 0, 0, 1, 0)
    for f in tetra_f:
        out += struct.pack('<IIIdddI', *f, 0, 0, 1, 0)
    if colours:
        out += b''.join(bytes((255, 0, 0, 255)) for _ in tetra_f)
    return out
put('mesh_entry', 'tetrahedron.qelmodel', mesh_entry(False))
put('mesh_entry', 'tetrahedron-colours.qelmodel', mesh_entry(True))
put('mesh_entry', 'counts-beyond-data.qelmodel', struct.pack('<II', 0xFFFFFFFF, 0xFFFFFFFF))

# ---- savepoints (first byte: 0 entry, 1 positions block, 2 selection block) -------------
put('savepoint_entry', 'empty-entry', bytes([0]) + bytes.fromhex('ABCD00FF0000000100000000'))
put('savepoint_entry', 'positions', bytes([1]) + b'<matricies><elementmatrix referencename="a">'
    b'<column c="0" x="1" y="0" z="0" h="0"/><column c="3" x="1" y="2" z="3" h="1"/>'
    b'</elementmatrix></matricies>')
put('savepoint_entry', 'selection', bytes([2]) + b'<selections><selection ref="a" count="2">'
    b'<face>0</face><face>3</face></selection></selections>')
put('savepoint_entry', 'huge-selection-counts', bytes([2]) + b'<selections>' +
    b'<selection ref="a" count="4294967295"/>' * 200 + b'</selections>')

# ---- element XML (first byte: kind, see element_xml.cpp) ---------------------------------
kinds = ['SceneVCGModel', 'ClippingPlane', 'Lightsource', 'Lines', 'MultipleElementsSelection',
         'BoundingBox', 'Coordinatesystem', 'SceneSelectionPlane', 'Sphere']
common = (b'<name>a</name><matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>'
          b'<color>#ff8000</color><width>2.5</width><visible>1</visible>')
for i, kind in enumerate(kinds):
    put('element_xml', kind.lower(), bytes([i]) + b'<element type="' + kind.encode() + b'">' + common + b'</element>')
# The fitting elements follow the kinds above (indices 9 and 10).
fitting_seeds = {
    'SceneFittingPlane': [
        b'<areaColor r="177" g="177" b="0"/><planeColor r="0" g="177" b="0"/><visibleParts plane="1" area="0"/>'
        b'<inverted bool="1"/><rightaligned bool="0"/><planeBase x="1" y="2" z="3"/>'
        b'<planeCenter x="-1" y="-2" z="-3" xmax="2.5" ymax="1" xmin="0.3" ymin="0"/>'
        b'<planeOrientation x="0" y="1" z="0" degree="90.00000250447816"/><reference elementName="jaw"/>'
        b'<triangles><triangle x0="0" y0="0" z0="0" x1="1" y1="0" z1="0" x2="0" y2="1" z2="0"/></triangles>',
        b'<planeBase x="inf" y="2"/><triangles><triangle x0="nan"/>',
        b'<planeCenter xmin="-1e308" xmax="1e308" ymin="0" ymax="1e-300"/><planeColor r="999" g="-3"/>',
        b'<triangles><triangle x0="1"/></triangles><triangles><triangle/><triangle y2="1e999"/></triangles>',
    ],
    'SceneFittingLine': [
        b'<line r="255" g="153" b="0" length="12.3457" width="2"/><reference elementName="jaw"/>'
        b'<linesegments><point x="0.123457" y="2" z="-3"/><point x="1" y="1" z="1"/></linesegments>',
        b'<line length="1e39" width="nan"/><linesegments><point x="inf"/>',
        b'<linesegments><point x="1"/></linesegments><linesegments><point y="2"/><point/></linesegments>',
    ],
}
for i, kind in enumerate(['SceneFittingPlane', 'SceneFittingLine']):
    for j, body in enumerate(fitting_seeds[kind]):
        put('element_xml', '%s-%d' % (kind.lower(), j),
            bytes([len(kinds) + i]) + b'<element type="' + kind.encode() + b'">' + body + b'</element>')

# The indentation plane follows the fitting elements (index 11).
for j, body in enumerate([b'<name>IndentationPlane</name><planeColor r="10" g="20" b="30"/>',
                          b'<planeColor r="-7" g="999" b="x"/>', b'<planeColor/>', b'<planeColor r="1"']):
    put('element_xml', 'sceneindentationplane-%d' % j,
        bytes([len(kinds) + 2]) + b'<element type="SceneIndentationPlane">' + body + b'</element>')

# The reference plane follows the indentation plane (index 12).
plane_seeds = [
    b'<name>plane</name><planeColor r="230" g="0" b="230"/><reference elementName="jaw"/>'
    b'<visibleParts grid="1" normalAndDirection="1" normals="0" projectedNormals="0" backProjectedNormals="0" '
    b'collisionGroups="1" autoGroupCollisionGroupsByColor="0"/>',
    b'<planeColor r="300" g="-5" b="x"/><reference elementName=""/><visibleParts collisionGroups="0"/>'
    b'<visibleParts collisionGroups="1"/><reference/>',
    b'<transform><entry col="0" row="0">0</entry></transform><reference elementName="nobody"/>',
]
for j, body in enumerate(plane_seeds):
    put('element_xml', 'scenereferenceplane-%d' % j,
        bytes([len(kinds) + 3]) + b'<element type="SceneReferencePlane">' + body + b'</element>')

# ---- diagram sections of report templates (diagram_xml) ----------------------------------
def parameterset(name, parameters):
    return ('<parameterset name="%s" id="0">' % name +
            ''.join('<parameter name="%s" description="" question="" default="" value="%s"/>' % p
                    for p in parameters) + '</parameterset>')

def section(name, set_name='', parameters=()):
    return '<diagramsection name="%s">%s</diagramsection>' % (name, parameterset(set_name, parameters))

def diagram(model, sections, attributes='from="0" to="2"'):
    return '<diagram version="0.1" %s>%s%s</diagram>' % (attributes, model, ''.join(sections))

def model(inner, attributes='scalling="1" sumstepscalling="0" normmax="400" scalerate="1"'):
    return '<model %s>%s</model>' % (attributes, inner)

stub = '<qeltemplatestub option="1" single="0"/>'
proxy = ('<multidiagramproxy size="2"><qeldiagrammodel modelname="upper" option="4"><modelcolor/></qeldiagrammodel>'
         '<qeldiagrammodel modelname="lower" option="2"><modelcolor><singlemodelcolor color="#ff8000"/>'
         '</modelcolor></qeldiagrammodel></multidiagramproxy>')
axis = section('XYAxis', 'XY-axis options', [('Cross beam count', '4'), ('X-axis unit', 'steps'),
                                             ('Y-axis inscription', 'area')])
decorations = [axis, section('DiagramLegend', 'Legend options', [('Legend text color', '#000000')]),
               section('HeadLine', 'Headline options', [('Headline', 'Contacts')]),
               section('Background', 'Background options', [('Background color', '#eeeeee')])]
kinds = ['BarDiagram', 'StackedBarDiagram', 'LineDiagram', 'AreaDiagram', 'CircleDiagram', 'HierarchyDiagram',
         'StereoPlotDiagram']
put('diagram_xml', 'default-template.xml',
    '<reporttemplate>' + diagram(model(stub), [section('BarDiagram'), axis,
                                               section('DiagramLegend', 'Legend options')],
                                 'from="0" to="0"') + '</reporttemplate>')
for kind in kinds:
    put('diagram_xml', kind.lower() + '.xml',
        '<reporttemplate>' + diagram(model(proxy), [section(kind, 'Global options', [('Decimal places', '1'),
                                                                               ('Line width', '2')])] +
                                     (decorations if kind not in ('CircleDiagram', 'StereoPlotDiagram') else decorations[1:])) +
        diagram(model('<qeldiagrammodel modelname="upper" option="16"/>'), [section(kind)]) +
        '</reporttemplate>')
put('diagram_xml', 'hostile-sizes.xml', '<reporttemplate>' +
    diagram(model('<multidiagramproxy size="2147483647"><qeldiagrammodel modelname="upper" option="1"/>'
                  '</multidiagramproxy>'), [section('BarDiagram')]) +
    diagram(model(stub), [section('BarDiagram')], 'from="18446744073709551615" to="99999999999"') +
    diagram(model(stub, 'scalling="1" sumstepscalling="7" normmax="nan"'), [section('BarDiagram')]) +
    '</reporttemplate>')
put('diagram_xml', 'hostile-options.xml', '<reporttemplate>' +
    diagram(model(proxy), [section('LineDiagram', 'Global options', [('Line width', '1e308')]),
                           section('XYAxis', 'XY-axis options', [('Cross beam count', '2147483647')])]) +
    '</reporttemplate>')
put('diagram_xml', 'hostile-decimals.xml', '<reporttemplate>' +
    diagram(model(proxy), [section('BarDiagram', 'Global options', [('Decimal places', '2147483647'),
                                                                    ('Line width', 'nan')]), axis]) +
    diagram(model(proxy, 'scalling="1" sumstepscalling="0" normmax="3e38"'), [section('HierarchyDiagram')]) +
    '</reporttemplate>')
# A stereo plot that changed its models' option over a scaled template stub: the scale has
# to follow the new values, or the rate written is not the one read back.
put('diagram_xml', 'stereo-rescaled.xml', b'<reporttemplate><diagram version="0.1" from="0" to="2"><model scalling="1" sumstepscalling="0" normmax="400" scalerate="1"><qeltemplatestub option="64" single="0"/></model><diagramsection name="StereoPlotDiagram"><parameterset name="Stereoplot options" id="0"><parameter name="Use Scene fitting planes" description="" question="" default="" value="0"/><parameter name="Align Top" description="" question="" default="" value="1"/><parameter name="Right" description="" question="" default="" value=""/><parameter name="Show angles" description="" question="" default="" value="0"/></parameterset></diagramsection></diagram></reporttemplate>')
put('diagram_xml', 'deep-nesting.xml', '<reporttemplate><diagram>' + '<x>' * 5000 + '</x>' * 5000 +
    '</diagram></reporttemplate>')
put('diagram_xml', 'cut-off.xml', '<reporttemplate>' + diagram(model(stub), [section('BarDiagram')]) +
    '<diagram from="0" to="1"><model scalling="1"><multidiagramproxy size="3">')
put('diagram_xml', 'errors.xml', '<reporttemplate>' +
    diagram(model('<qeldiagrammodel modelname="nobody" option="1"/>'), [section('BarDiagram')]) +
    diagram(model(stub), [section('XYAxis')]) + diagram('', [section('BarDiagram')]) + '</reporttemplate>')
put('diagram_xml', 'not-a-template.xml', '<form version="0.1"/>')
put('diagram_xml', 'stereo-fitting-planes.xml', '<reporttemplate>' +
    diagram(model('<qeltemplatestub option="64" single="0"/>'),
            [section('StereoPlotDiagram', 'Stereoplot options', [('Use Scene fitting planes', '1'), ('Align Top', '1'),
                                                                 ('Right', ''), ('Show angles', '0')])]) +
    '</reporttemplate>')

# ---- trajectory element XML (first byte: kind, see trajectory_xml.cpp) -------------------
trajectory_kinds = ['ScenePath', 'ScenePathPoint', 'Trajectorygroup', 'SceneTriangle', 'SceneTrianglePath']
trajectory_seeds = {
    'ScenePath': [b'<visible>0</visible>', b'<visible>yes</visible>', b'<visible/>'],
    'ScenePathPoint': [b'<name>p</name><transform><entry col="3" row="0">1.5</entry></transform>'],
    'Trajectorygroup': [
        b'<propagation>1</propagation><propermotions><propermotion ref="a" radius="0.2000000029802322" '
        b'stepping="0.05000000074505806"/><propermotion ref="b" radius="0.5" stepping="0.1"/></propermotions>',
        b'<propermotions><propermotion ref="a" radius="nan" stepping="0.1"/></propermotions>',
        b'<propermotions><propermotion radius="1" stepping="0.1"/><propermotion ref="x"',
        b'<propagation>on</propagation>',
    ],
    'SceneTriangle': [
        b'<points><point idx="0" x="-1" y="0" z="0" h="1"/><point idx="1" x="1" y="0" z="0" h="1"/>'
        b'<point idx="2" x="0" y="1" z="0" h="1"/></points><boundingspherediameter>2</boundingspherediameter>'
        b'<elementmatrices><elementmatrix referencename="a"><column c="3" x="1" y="2" z="3" h="1"/>'
        b'</elementmatrix></elementmatrices>',
        b'<assignedtransform><entry col="3" row="0">2</entry><entry col="9" row="0">1</entry></assignedtransform>',
        b'<points><point idx="1" x="nan" y="0" z="0" h="1"/></points>',
        b'<elementmatrices><elementmatrix name="b"><column c="-4" x="1"/></elementmatrix>',
    ],
    'SceneTrianglePath': [
        b'<visible>1</visible><scenetrianglepath radiusone="1.5" radiustwo="0" apexfrom="10" apexto="0"/>'
        b'<radiusVisible>0</radiusVisible><radiusColor r="10" g="20" b="30"/>',
        b'<scenetrianglepath radiusone="nan" radiustwo="1" apexfrom="0" apexto="0"/>',
        b'<radiusColor r="300" g="0" b="0"/>',
    ],
}
for i, kind in enumerate(trajectory_kinds):
    for j, body in enumerate(trajectory_seeds[kind]):
        put('trajectory_xml', '%s%d' % (kind.lower(), j),
            bytes([i]) + b'<element type="' + kind.encode() + b'">' + body + b'</element>')

# ---- the "trajectorypath" savepoint block (see trajectory_path_block.cpp) ---------------
point = b'<scenepathpoint><name>p</name><transform><entry col="3" row="0">1.5</entry></transform></scenepathpoint>'
triangle = (b'<scenetriangle><points><point idx="0" x="-1" y="0" z="0" h="1"/><point idx="1" x="1" y="0" z="0" h="1"/>'
            b'<point idx="2" x="0" y="1" z="0" h="1"/></points></scenetriangle>')
put('trajectory_path_block', 'both', b'<?xml version="1.0"?><trajectorypath><simple parentname="upper jaw">' +
    point * 2 + b'</simple><advanced parentname="g">' + triangle + b'</advanced></trajectorypath>')
put('trajectory_path_block', 'broken', b'<trajectorypath><simple parentname="a">' + point + b'<scenepathpoint><name>')
put('trajectory_path_block', 'refused-number', b'<trajectorypath><advanced parentname="a"><scenetriangle><points>'
    b'<point idx="1" x="nan" y="0" z="0" h="1"/></points></scenetriangle></advanced></trajectorypath>')
put('trajectory_path_block', 'many-points', b'<trajectorypath><simple>' + b'<scenepathpoint/>' * 2000 + b'</simple></trajectorypath>')
put('trajectory_path_block', 'entities', b'<!DOCTYPE t [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;">]>'
    b'<trajectorypath><simple parentname="&b;&b;&b;"/></trajectorypath>')

# ---- the trajectory project entries (see trajectory_infos.cpp; first byte: entry) --------
column = lambda c, t: ('<column c="%d" x="%s" y="%s" z="%s" h="%s"/>' % ((c,) + t)).encode()
matrix = (b'<elementmatrices><elementmatrix referencename="upper jaw">' + column(0, ('1', '0', '0', '0')) +
          column(3, ('0.333333333333333315', '2', '0', '1')) + b'</elementmatrix></elementmatrices>')
step = b'<timestep t="0"><point x="0.1" y="0" z="-1"/><propermotioninfo haspm="1"/>' + matrix + b'</timestep>'
tri = b'<triangle x1="0" y1="0" z1="0" x2="1" y2="0" z2="0" x3="0" y3="1" z3="0"/>'
put('trajectory_infos', 'current', b'\0<?xml version="1.0"?><!DOCTYPE qeltrajectory><trajectoryinfos version="0.6">'
    b'<mode>1</mode><simpletrajectory><lambda>0.05</lambda><visible>1</visible><activeelement>upper jaw</activeelement>'
    b'<timesteps points="1" elementmatrices="1">' + step + b'</timesteps><deltas count="1">'
    b'<delta elementname="upper jaw" x="0.25" y="0" z="0"/></deltas></simpletrajectory><advancedtrajectory>'
    b'<lambda>0.1</lambda><timesteps triangles="1" elementmatrices="1"><timestep t="0">' + tri + matrix +
    b'</timestep></timesteps><deltas count="0"/></advancedtrajectory></trajectoryinfos>')
put('trajectory_infos', 'version-0.3', b'\0<trajectoryinfos version="0.3"><mode>1</mode><simpletrajectory>'
    b'<lambda>0.5</lambda><activeelement>a</activeelement></simpletrajectory><advancedtrajectory>'
    b'<targetelement>b</targetelement></advancedtrajectory></trajectoryinfos>')
put('trajectory_infos', 'huge-count', b'\0<trajectoryinfos version="0.6"><simpletrajectory>'
    b'<timesteps points="2147483647" elementmatrices="-5"/></simpletrajectory></trajectoryinfos>')
put('trajectory_infos', 'cut-off', b'\0<trajectoryinfos version="0.5"><simpletrajectory><timesteps points="1">' + step[:40])
put('trajectory_infos', 'points-bin', b'\1' + struct.pack('>i', 2) + struct.pack('>6d', 1, 2, 3, 4, 5, 6))
put('trajectory_infos', 'points-bin-huge', b'\1' + struct.pack('>i', 0x7fffffff) + struct.pack('>3d', 1, 2, 3))
put('trajectory_infos', 'advanced-bin', b'\2' + struct.pack('>i', 1) + struct.pack('>28d', *range(28)))

# ---- trajectory point files (see trajectory_points.cpp) -----------------------------------
put('trajectory_points', 'simple', b'# Mavroscope\n# Simple Trajectory Points File\n#\n# Loaded models\n#   lower jaw\n'
    b'#\n# Internal scale factor: 1.000000000000\n#\n# x  y  z\n'
    b'1.000000000000 -2.500000000000 0.125000000000\n.5 -.25 +3.e-2\n')
put('trajectory_points', 'mixed', b'1 2\nwords only\n1 2 3 4 5\r\n\n   # indented comment\n4e1 5E+1 -6e-1 tail\n')
put('trajectory_points', 'non-finite', b'1e39 0 0\nnan nan nan\ninf 1 2\n1e-50 1e-50 1e-50\n')
put('trajectory_points', 'long-line', b'1 2 3\n' + b'7' * 70000 + b' 1 2\n4 5 6')
put('trajectory_points', 'no-line-ends', b'1 2 3 ' * 20000)
put('trajectory_points', 'binary', bytes(range(256)) * 4)

# ---- indentation grids and jobs (see indentation_grid_xml.cpp, indentation_job_xml.cpp) --
shield = (b'<shield><radianPolarStepping>1.5707963267948966</radianPolarStepping>'
          b'<radianAzimuthalStepping>1.5707963267948966</radianAzimuthalStepping><polarStart>0</polarStart>'
          b'<polarEnd>3.14159265358979312</polarEnd><azimuthalStart>0</azimuthalStart>'
          b'<azimuthalEnd>3.14159265358979312</azimuthalEnd><directionStepping>0.0872664625997164739</directionStepping>'
          b'<directionSteppingStart>-0.174532925199432948</directionSteppingStart>'
          b'<directionSteppingEnd>0.261799387799149408</directionSteppingEnd>'
          b'<sphereDirection x="0" y="1" z="0" h="0"/></shield>')
def vectors(tag, rows):
    body = b''.join(b'<vector x="%s" y="%s" z="%s" h="%s"/>' % tuple(v.encode() for v in row) for row in rows)
    return b'<%s count="%d">' % (tag.encode(), len(rows)) + body + b'</%s>' % tag.encode()
sphere = (b'<sphere><distance>0.333333333333333315</distance><combinedRadius>1</combinedRadius><offset>0</offset>'
          b'<parallel>2</parallel><indentationPlaneName>IndentationPlane</indentationPlaneName>' + shield +
          vectors('positions', [('0', '0', '0', '1'), ('0.333333333333333315', '-0', '1e-300', '1')]) +
          vectors('rotations', [('0', '1', '0', '0'), ('1', '0', '0', '0')]) + b'</sphere>')
grid = b'<grid type="32">' + sphere + b'</grid>'
put('indentation_grid_xml', 'plane-based', b'<?xml version="1.0"?>' + grid)
put('indentation_grid_xml', 'type-8', b'<grid type="8">' + sphere + b'</grid>')
put('indentation_grid_xml', 'type-3', b'<grid type="3">' + sphere + b'</grid>')
put('indentation_grid_xml', 'count-5-three-vectors', b'<grid type="1"><sphere>' +
    vectors('positions', [('1', '2', '3', '1')] * 3).replace(b'count="3"', b'count="5"') + b'</sphere></grid>')
put('indentation_grid_xml', 'no-shield', b'<grid type="1"><sphere><distance>1</distance></sphere></grid>')
put('indentation_grid_xml', 'truncated', b'<grid type="1">' + sphere[:300])
put('indentation_grid_xml', 'nan', b'<grid type="1"><sphere><offset>nan</offset></sphere></grid>')
put('indentation_grid_xml', 'huge-count', b'<grid type="1"><sphere><positions count="18446744073709551615">' +
    b'<vector/>' * 3000 + b'</positions></sphere></grid>')
put('indentation_grid_xml', 'many-self-angles', b'<grid type="1"><sphere><shield><directionStepping>1e-300'
    b'</directionStepping><directionSteppingEnd>1e300</directionSteppingEnd></shield></sphere></grid>')
put('indentation_grid_xml', 'entities', b'<!DOCTYPE g [<!ENTITY a "1111111111"><!ENTITY b "&a;&a;&a;&a;&a;">]>'
    b'<grid type="1"><sphere><distance>&b;&b;</distance></sphere></grid>')
result = (b'<result><info>0 1 0 || 0 0 0 || 0</info><area>0.5</area><positionIndex>1</positionIndex>'
          b'<directionIndex>0</directionIndex><selfAngle>0.0872664625997164739</selfAngle>'
          b'<elementmatrices><elementmatrix referencename="upper"><column c="3" x="1" y="2" z="3" h="1"/>'
          b'</elementmatrix></elementmatrices><allcollisiongroups count="0"/></result>')
transform = b''.join(b'<entry col="%d" row="%d">%s</entry>' % (c, r, b'1' if r == c else b'0')
                     for r in range(4) for c in range(4))
job = (b'<job name="14.12 10:00" sceneelement_moving="upper" sceneelement_static="lower"><results count="2">' +
       result + result.replace(b'<positionIndex>1', b'<positionIndex>-1') + b'</results><statictransform>' +
       transform + b'</statictransform><mobileTransform>' + transform + b'</mobileTransform>' + grid + b'</job>')
put('indentation_job_xml', 'job', b'<?xml version="1.0"?><!DOCTYPE qelindentationjob><indentationjob version="0.1">' +
    job + b'</indentationjob>')
put('indentation_job_xml', 'index-outside', job.replace(b'<positionIndex>1', b'<positionIndex>18446744073709551614'))
put('indentation_job_xml', 'no-grid', job.replace(grid, b''))
put('indentation_job_xml', 'count-3-two-results', job.replace(b'<results count="2">', b'<results count="3">'))
put('indentation_job_xml', 'nan-area', job.replace(b'<area>0.5', b'<area>nan'))
put('indentation_job_xml', 'truncated', job[:700])
put('indentation_job_xml', 'foreign-end', b'<job><results count="1"><result></results></job>')
put('indentation_job_xml', 'groups', b'<job name="g"><results count="1"><result><allcollisiongroups count="1">'
    b'<collisiongroups referencename="lower" groupnamecounter="1"><collisions count="1"><collision count="1" t="0">'
    b'<collisiongroup id="0" name="g0" color="#00ff00" referencename="lower"><faces count="1" modelCount="6">'
    b'<face idx="1"/></faces></collisiongroup></collision></collisions></collisiongroups></allcollisiongroups>'
    b'</result></results></job>')
put('indentation_job_xml', 'many-results', b'<job><results count="4294967295">' + b'<result/>' * 3000 + b'</results></job>')

# ---- peers' point texts and returned jobs (see indentation_point_text.cpp,
# indentation_returned_job.cpp): the returned job's grid is the local one's second position
for i, text in enumerate(['0.333333333333333315|-0|1e-300|1|1', '||3|1|0', '1|2|3|4', '1|2|3|4|5|6',
                          'nan|0|0|1|0', '1|2|3|1e400|0', '1|2|3|1|101', '1|2|3|1|18446744073709551616',
                          '1' * 2000 + '|0|0|1|0', 'x|y|z|h|r']):
    put('indentation_point_text', 'point%d' % i, text)
returned_grid = (b'<grid type="32"><sphere>' + shield +
                 vectors('positions', [('0.333333333333333315', '-0', '1e-300', '1')]) +
                 vectors('rotations', [('0', '1', '0', '0'), ('1', '0', '0', '0')]) + b'</sphere></grid>')
returned_result = result.replace(b'<positionIndex>1', b'<positionIndex>0')
returned = (b'<job name="r" sceneelement_moving="upper" sceneelement_static="lower"><results count="1">' +
            returned_result + b'</results>' + returned_grid + b'</job>')
put('indentation_returned_job', 'accepted', b'<?xml version="1.0"?>' + returned)
put('indentation_returned_job', 'other-position', returned.replace(b'1e-300', b'2e-300'))
put('indentation_returned_job', 'other-angle', returned.replace(b'<selfAngle>0.0872664625997164739',
                                                                b'<selfAngle>0.0872664625997164'))
put('indentation_returned_job', 'negative-area', returned.replace(b'<area>0.5', b'<area>-0.5'))
put('indentation_returned_job', 'other-type', returned.replace(b'type="32"', b'type="1"'))
put('indentation_returned_job', 'foreign-element', returned.replace(b'referencename="upper"', b'referencename="nobody"'))
put('indentation_returned_job', 'too-many', returned.replace(b'<results count="1">' + returned_result,
                                                             b'<results count="9">' + returned_result * 9))
put('indentation_returned_job', 'two-jobs', returned + returned.replace(b'<area>0.5', b'<area>nan'))
# As this program writes it (the declaration, lists of faces and distances): read with the
# lists read ahead, which must give what the XML reader alone gives.
written_groups = (b'<allcollisiongroups count="1"><collisiongroups referencename="lower" groupnamecounter="1">'
                  b'<overlaycolors enabled="0" count="1"><color t="0">#00ff00</color></overlaycolors>'
                  b'<collisions count="1"><collision count="1" t="0"><collisiongroup id="0" name="0" color="#ffd000" '
                  b'faceadjacencyenabled="0" rightaligned="0" referencename="lower"><faces count="2" modelCount="6">'
                  b'<face idx="1"/><face idx="4"/></faces><distancefield count="2" modelCount="8">'
                  b'<vertex idx="2" distance="0.341079400943018363"/><vertex idx="5" distance="-2.14637920432598403e-05"/>'
                  b'</distancefield><vertexadjacency count="1" modelCount="8"><vertex idx="7"/></vertexadjacency>'
                  b'</collisiongroup></collision></collisions></collisiongroups></allcollisiongroups>')
written = b'<?xml version="1.0" encoding="UTF-8"?>' + returned.replace(b'<allcollisiongroups count="0"/>', written_groups)
put('indentation_returned_job', 'written', written)
put('indentation_returned_job', 'written-index-outside', written.replace(b'<face idx="4"/>', b'<face idx="40"/>'))
put('indentation_returned_job', 'written-unknown-model', written.replace(b'referencename="lower"><faces',
                                                                         b'referencename="nobody"><faces'))
put('indentation_returned_job', 'written-refused-second', written + returned.replace(b'<area>0.5', b'<area>nan'))
put('indentation_returned_job', 'written-cut-in-list', written[:written.index(b'<face idx="4"/>') + 7])

# ---- result info texts of indentation jobs (see indentation_result_info.cpp) ----------
for i, text in enumerate(['0 0 -1 || 1.5 2 3 || 0.785398', '3e-07 -3e-07 1 || 1e+06 0 0 || -0',
                          '0 0 -1 1.5 2 3 0.785398', 'nan 0 1 || inf 0 0 || 0', '0 0 1 || 1e+40 0 0 || 0',
                          'x 1 2 3 || 4 5 6 || 7 ||', '- - - || . . . || e', '1e 2E+ 3-- || 1 2 3 || 4']):
    put('indentation_result_info', 'info%d' % i, text)

# ---- script lines ----------------------------------------------------------------------
for i, line in enumerate(['loadmodel("/scans/jaw, upper.ply")', 'translate(a,[1,2,3])',
                          'echo("a\\"b",[x,"y,z"])', 'x(\0y)\0z', 'name ( a , b ) ', '("']):
    put('script_line', 'line%d' % i, line)

# ---- value converters (first byte: type, see value_converters.cpp) ----------------------
values = [(0, '1.5'), (0, '-1e308'), (1, '3.40282347e+38'), (1, '-3.4028235e38'), (1, '1e-45'),
          (2, '-2147483648'), (3, '4294967295'), (4, 'true'), (5, '#ff8000'), (6, '[a,"b,c"]'),
          (8, '[1,2.5,-3e10]'), (11, '[3.4028235e38,1]'), (9, '[1,-2]'), (10, '[0,4294967295]')]
for i, (kind, text) in enumerate(values):
    put('value_converters', 'value%d' % i, bytes([kind]) + text.encode())

# ---- level of detail (see lod_simplify.cpp: vertex count, fraction, vertices, faces) ----
def lod_mesh(points, faces, fraction):
    out = bytes([(len(points) - 1) % 64, fraction])
    for p in points:
        out += struct.pack('bbb', *p)
    for f in faces:
        out += bytes(f)
    return out

grid = [(x * 16, y * 16, ((x * y) % 3) * 8) for y in range(5) for x in range(5)]
grid_faces = []
for y in range(4):
    for x in range(4):
        a = y * 5 + x
        grid_faces += [(a, a + 1, a + 6), (a, a + 6, a + 5)]
put('lod_simplify', 'grid_half', lod_mesh(grid, grid_faces, 100))
put('lod_simplify', 'grid_none', lod_mesh(grid, grid_faces, 0))
put('lod_simplify', 'grid_above_one', lod_mesh(grid, grid_faces, 255))
put('lod_simplify', 'three_faces', lod_mesh([(0, 0, 0), (16, 0, 0), (16, 16, 0), (0, 16, 0), (32, 0, 0)],
                                            [(0, 1, 2), (0, 2, 3), (1, 4, 2)], 20))
put('lod_simplify', 'degenerate', lod_mesh([(0, 0, 0), (0, 0, 0), (16, 0, 0), (32, 0, 0)],
                                           [(0, 1, 2), (0, 0, 1), (1, 2, 3), (1, 2, 3), (3, 3, 3), (0, 2, 3)], 0))
put('lod_simplify', 'non_manifold', lod_mesh([(0, 0, 0), (16, 0, 0), (8, 16, 0), (8, -16, 0), (8, 0, 16), (8, 0, -16)],
                                             [(0, 1, 2), (1, 0, 3), (0, 1, 4), (1, 0, 5)], 50))
# Found by fuzzing: every candidate goes stale at once, the heap is emptied by its purge
# and must not be popped afterwards.
put('lod_simplify', 'all_stale_after_purge', bytes.fromhex(
    '1800000000100000200000300000400000001000101008201010301000401008002000102010202008302000402010000030103000203000303000403000004000104008204010304000404008000120001020102020083020004020100000301030000020303030004030000040001040082040103040004040080006000605fdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfdfd010210150f1514101116101615111217111716121318121817'))


# ---- collision entries (big-endian Qt data streams) -----------------------------------
def qstr(text):
    if text is None:
        return struct.pack('>I', 0xFFFFFFFF)
    data = text.encode('utf-16-be')
    return struct.pack('>I', len(data)) + data

def qcolor(r, g, b, a=255):
    return struct.pack('>bHHHHH', 1, a * 257, r * 257, g * 257, b * 257, 0)

def group_record(version, t, index, faces, distances, precursors, name='g'):
    out = struct.pack('>i', t) + qstr(name) + qstr(None) + qcolor(200, 10, 30)
    if version >= 1:
        out += struct.pack('>i', 1)
    if version >= 2:
        out += struct.pack('>i', 0)
    out += struct.pack('>ii', index, len(faces)) + b''.join(struct.pack('>i', f) for f in faces)
    if version >= 5:
        out += struct.pack('>i', len(distances)) + b''.join(struct.pack('>id', v, d) for v, d in distances)
    return out + struct.pack('>i', len(precursors)) + b''.join(struct.pack('>i', p) for p in precursors)

def model_entry(version, steps):
    out = b'' if version == 0 else struct.pack('>Ii', 0xFF0E22E7, version)
    if version >= 3:
        out += struct.pack('>b', 1)
    out += struct.pack('>i', len(steps))
    for step in steps:
        out += struct.pack('>i', len(step)) + b''.join(group_record(version, *g) for g in step)
    return out

two_steps = [[(0, 0, [0, 1], [(0, 0.05), (5, 0.125)], []), (0, 1, [7], [], [])],
             [(1, 2, [0, 1, 7], [(3, -0.01)], [0, 1])], []]
for version in range(6):
    put('collision_model_entry', 'version%d' % version, model_entry(version, two_steps))
put('collision_model_entry', 'empty', model_entry(5, []))
put('collision_model_entry', 'steps-beyond-data', struct.pack('>Iibi', 0xFF0E22E7, 5, 1, 0x7FFFFFFF))
put('collision_model_entry', 'face-outside-mesh', model_entry(5, [[(0, 0, [8], [], [])]]))
put('collision_model_entry', 'nan-distance', model_entry(5, [[(0, 0, [1], [(1, float('nan'))], [])]]))
put('collision_model_entry', 'negative-faces', model_entry(5, [[(0, 0, [], [], [])]])[:-12] +
    struct.pack('>iii', -1, 0, 0))

put('collision_comments', 'two', struct.pack('>I', 2) + struct.pack('>I', 0) + qstr('first contact') +
    struct.pack('>I', 4) + qstr(None))
put('collision_comments', 'count-beyond-data', struct.pack('>I', 0xFFFFFFFF) + struct.pack('>I', 1))
put('collision_comments', 'odd-string', struct.pack('>II', 1, 0) + struct.pack('>I', 3) + b'abc')

put('collision_overlay_colors', 'two-models', struct.pack('>i', 2) + qstr('lower') + struct.pack('>i', 2) +
    qcolor(255, 0, 0) + qcolor(0, 255, 0, 128) + qstr('upper') + struct.pack('>i', 0))
put('collision_overlay_colors', 'colours-beyond-data', struct.pack('>i', 1) + qstr('m') + struct.pack('>i', 99999))
put('collision_overlay_colors', 'unknown-colour-kind', struct.pack('>i', 1) + qstr('m') + struct.pack('>i', 1) +
    struct.pack('>bHHHHH', 77, 1, 2, 3, 4, 5))

gradient = struct.pack('>Bddi', 1, 0.0, 0.5, 2) + struct.pack('>d', 0.0) + qcolor(0, 0, 255) + \
    struct.pack('>d', 1.0) + qcolor(255, 0, 0)
settings = struct.pack('>dihd', 0.3, 8, 1, 0.2)
put('collision_general', 'version1', struct.pack('>i', 1) + settings + gradient)
put('collision_general', 'version2', struct.pack('>i', 2) + settings + gradient + struct.pack('>i', 1) +
    qstr('Lower jaw') + qstr('0d1e-0.qelcollision'))
put('collision_general', 'version3', struct.pack('>i', 3) + settings + gradient)
put('collision_general', 'nan-alpha', struct.pack('>i', 2) + struct.pack('>d', float('nan')) + settings[8:] + gradient)
put('collision_general', 'names-beyond-data', struct.pack('>i', 2) + settings + gradient + struct.pack('>i', 1 << 30))

# ---- report XML (report_form) ---------------------------------------------------------
import base64, zlib as _zlib

def png_chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', _zlib.crc32(kind + body))

red_png = b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, 6, 0, 0, 0)) + \
    png_chunk(b'IDAT', _zlib.compress(b'\0\xff\0\0\xff\xff\0\0\xff' * 2)) + png_chunk(b'IEND', b'')
svg = b'<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"><rect width="20" height="10"/></svg>'
put('report_form', 'all-kinds.xml', (
    '<?xml version="1.0" encoding="UTF-8"?>\n<form version="0.1">\n'
    '\t<defaults><group id="details"><text>row</text></group></defaults>\n'
    '\t<script execute="afterLoad|afterAdd"><![CDATA[var a = 1;]]></script>\n'
    '\t<script execute=""><![CDATA[never();]]></script>\n'
    '\t<page pagewidth="210" pageheight="297" margin="20" bgcolor="#ffeedd">\n'
    '\t\t<script src="pagecounter.qjs">updatePageCounter("pagefooter", "pagecounter", "PAGE_X", "PAGE_Y");</script>\n'
    '\t\t<text x="20" y="20" style="font: 9pt Arial;" border-style="dash line" border-top="0.5"><![CDATA[<b>bold</b> PAGE_X]]></text>\n'
    '\t\t<rect x="1" y="2" width="3" height="4" linewidth="0.4" color="#000000" fillcolor="2164195328" visible="false"/>\n'
    '\t\t<ellipse width="10" height="5" border-style="none" border-color="0"/>\n'
    '\t\t<line x1="10" y1="20" x2="50" y2="20" arrowsize="10" linewidth="0.4" lineendp1="1" color="#80102030"/>\n'
    '\t\t<triangle x1="0" y1="10" x2="10" y2="0" x3="20" y3="10" linewidth="0.4" fillcolor="red"/>\n'
    '\t\t<img width="10">%s</img>\n'
    '\t\t<svg height="5">%s</svg>\n'
    '\t\t<svgdiagram>%s</svgdiagram>\n'
    '\t\t<diagram x="5" width="100" height="50"/>\n'
    '\t\t<group id="pagefooter"><text id="pagecounter">PAGE_X / PAGE_Y</text><group><rect/></group></group>\n'
    '\t</page>\n</form>\n') % (base64.b64encode(red_png).decode(), base64.b64encode(svg).decode(),
                               base64.b64encode(svg).decode()))
put('report_form', 'margins.xml', '<form version="0.1"><page margin="10" margin-left="5" pagewidth="0"/>'
    '<page margin="200" pageheight="1e30"/><page margin-top="nan"/></form>')
put('report_form', 'entities.xml', '<!DOCTYPE form [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>'
    '<form version="0.1"><page><text>&b;&b;&b;</text></page></form>')
put('report_form', 'deep-groups.xml', '<form version="0.1"><page>' + '<group>' * 200 + '<rect/>' +
    '</group>' * 200 + '</page></form>')
put('report_form', 'levels.xml', '<form version="0.1"><section><page/></section><page><section><text/></section>'
    '</page><defaults><script>x</script></defaults></form>')
put('report_form', 'src-paths.xml', '<form version="0.1"><script src="/etc/passwd"/><script src="../x"/>'
    '<page><img src="/etc/hosts"/><img src="logo.png"/></page></form>')
put('report_form', 'broken.xml', '<form version="0.1"><page><rect/></page><page>')
# Comments before and after the form element are kept, those inside are not.
put('report_form', 'comments.xml', '<?xml version="1.0"?>\n<!-- Description: seed -->\n<!-- Author: -->\n'
    '<form version="0.1"><!-- inside --><page/></form>\n<!-- after -->\n')
# A PNG that announces 20000 x 20000 pixels in a valid header.
import zlib as _zlib
ihdr = b'IHDR' + struct.pack('>IIBBBBB', 20000, 20000, 8, 6, 0, 0, 0)
big_png = b'\x89PNG\r\n\x1a\n' + struct.pack('>I', 13) + ihdr + struct.pack('>I', _zlib.crc32(ihdr))
put('report_form', 'huge-image.xml', '<form version="0.1"><page><img>%s</img></page></form>' %
    base64.b64encode(big_png).decode())

# ---- report files (report_file: ".reportx" bytes, UTF-8 or as a byte-order mark says) -------
report_text = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<form version="0.1">\n'
               '\t<page pagewidth="210.0" pageheight="297.0" margin="20.0">\n'
               '\t\t<text><![CDATA[Gr\u00fc\u00dfe f\u00fcr 5 \u20ac]]></text>\n\t</page>\n</form>\n')
put('report_file', 'utf8.reportx', report_text)
put('report_file', 'utf8-bom.reportx', b'\xef\xbb\xbf' + report_text.encode('utf-8'))
put('report_file', 'utf32-bom-broken.reportx', b'\xff\xfe\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00<?xml version="1.0" encoding="UTF-8" stand\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00al')
put('report_file', 'utf16le-bom.reportx', b'\xff\xfe' + report_text.encode('utf-16-le'))
put('report_file', 'utf16be-bom.reportx', b'\xfe\xff' + report_text.encode('utf-16-be'))
put('report_file', 'utf16-odd.reportx', b'\xff\xfe' + report_text.encode('utf-16-le')[:-1])
put('report_file', 'utf32le-bom.reportx', b'\xff\xfe\x00\x00' + report_text.encode('utf-32-le'))
put('report_file', 'bom-only.reportx', b'\xff\xfe')
put('report_file', 'latin1.reportx', report_text.encode('latin-1', 'replace'))

# ---- report documents (report_document: 2 bytes index length, index, document) -------------
def report_document(name, xml, compressed=None):
    payload = compressed if compressed is not None else struct.pack('>I', len(xml)) + _zlib.compress(xml, 9)
    return struct.pack('>ii', 0x26202012, 1) + qstr(name) + struct.pack('>i', 0) + \
        struct.pack('>I', len(payload)) + payload

def report_input(index, document):
    index = index.encode('utf-8')
    return struct.pack('<H', len(index)) + index + document

one = '<?xml version="1.0"?><!DOCTYPE qeldocuments><documents version="0.1">' \
      '<document name="Report" ref="doc_1.bin"/></documents>'
put('report_document', 'one', report_input(one, report_document('Report', b'<form version="0.1"><page/></form>')))
put('report_document', 'twice-and-missing', report_input(
    '<documents><document name="A" ref="doc_1.bin"/><document ref="doc_1.bin"/>'
    '<document name="gone" ref="doc_9.bin"/><document name="no ref"/></documents>',
    report_document('A', b'<form version="0.1"/>')))
put('report_document', 'lying-length-header', report_input(one, report_document(
    'Report', None, struct.pack('>I', 0x7FFFFFFF) + _zlib.compress(b'<form version="0.1"/>'))))
put('report_document', 'zip-bomb', report_input(one, report_document(
    'Report', None, struct.pack('>I', 16) + _zlib.compress(b'\0' * (8 << 20), 9))))
put('report_document', 'payload-beyond-data', report_input(one, struct.pack('>ii', 0x26202012, 1) + qstr('R') +
    struct.pack('>iI', 0, 0x7FFFFFF0) + b'abc'))
put('report_document', 'name-beyond-data', report_input(one, struct.pack('>iiI', 0x26202012, 1, 0x7FFFFFF0)))
put('report_document', 'wrong-magic', report_input(one, struct.pack('>ii', 0x26202013, 1)))
put('report_document', 'index-entities', report_input(
    '<!DOCTYPE d [<!ENTITY r "doc_1.bin">]><documents><document ref="&r;"/></documents>',
    report_document('A', b'<form version="0.1"/>')))

# ---- update clients ------------------------------------------------------------------
# http_response: two bytes seed the read splits, then the server's answer.
def http(split, answer):
    return struct.pack('<H', split) + answer

put('http_response', 'ok', http(7, b'HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello'))
put('http_response', 'no-length', http(300, b'HTTP/1.1 200 OK\r\nServer: x\r\n\r\nbody until the end'))
put('http_response', 'length-without-blank', http(1, b'HTTP/1.0 200 OK\r\nContent-Length:12\r\n\r\nhello world!'))
put('http_response', 'short-body', http(9, b'HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc'))
put('http_response', 'not-found', http(2, b'HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found'))
put('http_response', 'not-http', http(3, b'SSH-2.0-OpenSSH_9.2\r\n'))
put('http_response', 'bare-line-feeds', http(4, b'HTTP/1.0 200 OK\nContent-Length: 1\n\nz'))
put('http_response', 'long-status-line', http(5, b'HTTP/1.0 200 ' + b'x' * 400))
put('http_response', 'many-headers', http(6, b'HTTP/1.0 200 OK\r\n' + b'X: y\r\n' * 300 + b'\r\n'))
put('http_response', 'oversized-body', http(8, b'HTTP/1.0 200 OK\r\n\r\n' + b'b' * 5000))
put('http_response', 'huge-length', http(10, b'HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nx'))
put('http_response', 'conflicting-lengths', http(11, b'HTTP/1.0 200 OK\r\nContent-Length: 7\r\nContent-Length: 1015\r\n\r\n' + b'x' * 1015))
put('http_response', 'repeated-length', http(12, b'HTTP/1.0 200 OK\r\nContent-Length: 3, 3\r\nContent-Length: 3\r\n\r\nabc'))

md5a = b'0123456789abcdef0123456789abcdef'
md5b = b'fedcba9876543210fedcba9876543210'
put('checksum_list', 'plain', md5a + b' *qel\n' + md5b + b' *plugins/libcaldrum.so\n')
put('checksum_list', 'crlf-comments', b'# list\r\n\r\n' + md5a + b' *qel\r\n')
put('checksum_list', 'later-wins', md5a + b' *./x\n' + md5b + b' *x\n')
put('checksum_list', 'repeated-dot-slash', md5a + b' *././x\n')
put('checksum_list', 'rejected', md5a.upper() + b' *qel\n' + md5a + b' *a b\n' + md5a + b' qel\n')
put('checksum_list', 'backslashes-and-dots', md5a + b' *..\\x\\y\n' + md5a + b' *../../etc/passwd\n')
put('checksum_list', 'unicode', md5a + ' *f\u00fcr/\u00e9t\u00e9.txt\n'.encode('utf-8') + b'\xff\xfe junk\n')

put('build_number', 'plain', b'1810\n')
put('build_number', 'blanks-crlf', b' 1810\r\n')
put('build_number', 'markup-line-feed', b'12a<b>x</b>\nmore\n')
put('build_number', 'long', b'1810x' + b'<b>A</b>\n' * 100)
put('build_number', 'surrogate-at-the-cut', b'1' * 39 + '\U0001F600\U0001F600x'.encode('utf-8'))

put('config_tree', 'update-xml', b'<?xml version="1.0"?>\n<update>\n <title> Mavroscope </title>\n <ssl>TRUE</ssl>\n'
    b' <path>beta</path>\n <product>qel</product>\n <preactions>\n  <registry key="HKCU\\Software\\x" value="v">1</registry>\n'
    b'  <plugin folder="extra" library="libx" call="run" />\n </preactions>\n <postactions><delete>old</delete></postactions>\n</update>\n')
put('config_tree', 'nested', b'<a>' * 70 + b'x' + b'</a>' * 70)
put('config_tree', 'broken', b'<update><title>x</update>')
put('config_tree', 'two-roots-and-cdata', b'<r><t><![CDATA[ <b> ]]></t></r><s/>')
put('config_tree', 'entities', b'<!DOCTYPE r [<!ENTITY e "xxxxxxxx">]><r><t>&e;&e;&e;</t></r>')

put('update_call', 'call-with-arguments', b'tool.fix(a,b,c)')
put('update_call', 'call-trailing-comma', b'extra/tool.run(x.y,-_,)')
put('update_call', 'call-empty-list', b'tool.fix()')
put('update_call', 'call-nested-quantifiers', b'tool.f(' + b'a' * 3000 + b'!)')
put('update_call', 'registry-value', b'HKLM/Software/Vendor/Tool/Version#2.1')
put('update_call', 'registry-key', b'HKCU/Software/Vendor/Tool/')
put('update_call', 'path-parent', b'a/../../etc/passwd')
put('update_call', 'path-drive', b'C:/Windows/x.dll')
put('update_call', 'path-plain', b'plugins/io/libvannet.so')

# ---- report scripts (report_script): run as a form script over a fixed form ------------
scripts_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'quarrow', 'scripts')
for shipped in ('pagecounter.qjs', 'masterdetails.qjs'):
    with open(os.path.join(scripts_dir, shipped), 'rb') as f:
        code = f.read()
    call = (b"this.updatePageCounter('pagefooter', 'pagecounter', 'PAGE_X', 'PAGE_Y');" if shipped == 'pagecounter.qjs'
            else b"this.generateDetails(this.getPage(0), 'pagefooter', 'detail', 'pagefooter');")
    put('report_script', shipped, code + b'\n' + call)
# The canary: every run that reaches its script ends this one scripted (the target checks).
put('report_script', 'canary.js', b'1;')
put('report_script', 'endless-loop.js', b'for (;;);')
put('report_script', 'endless-loop-body.js', b'var i = 0; while (true) { i++; }')
put('report_script', 'empty-loop.js', b'var go = 1; while (go) {}')
put('report_script', 'empty-do-loop.js', b'do {} while (1); /* while(1){} */ x = /for(;;)/;')
put('report_script', 'new-past-cap.js', b'for (var i = 0; i < 20000; ++i) this.getPage(0).add(new ScriptText());')
put('report_script', 'recursion.js', b'function f(n) { return f(n + 1) + 1; } f(0);')
put('report_script', 'self-adding.js', b'this.add(this.getPage(1).clone());')
put('report_script', 'compiled-loops.js', b'Function("while(1){}")(); eval("while(1){}"); new Function("while(1);")();'
    b'Function("do{}while(1)")();')
put('report_script', 'hidden-loop.js', b"if (1) /'/; while (1) {}")
put('report_script', 'join-huge-length.js', b'var a = []; a.length = 4294967295; a.join(",");')
put('report_script', 'join-huge-array.js', b'new Array(1 << 30).join("y");')
put('report_script', 'array-like-loop.js', b'Array.prototype.indexOf.call({length: 4294967295}, 1);')
put('report_script', 'stringify-huge.js', b'var a = [1]; a.length = 4294967295; JSON.stringify(a);')
put('report_script', 'doubled-text.js', b'var s = "x"; for (var i = 0; i < 26; ++i) s += s; s.charAt(1); s.replace(/x/g, "yy");')
put('report_script', 'clones.js', b'var e = new ScriptElement(); for (var i = 0; i < 20000; ++i) e.clone();')
put('report_script', 'misuse.js', b'this.deleteLater(); ScriptPage(); ScriptText(); this.add({}); this.add(1);'
    b'this.getPage(0).add(this); this.getPage(-1).x(); new ScriptPage("a", {}).add(null);')
put('report_script', 'wrong-kinds.js', b'var p = this.getPage(0); p.add(p); this.remove(p.getElements()[0]);'
    b'this.remove(p); p.getElementById("out").setText(p.getElementById("out")); p.clone().clone();')
put('crash_report', 'sections', b'\n\nExcpetion Infos:\n================\n\n/x/qel caused an Access Violation '
    b'(0x00000000c0000005)\n\n\nSystem Infos:\n=============\n\nError occurred at 1/2/2026 10:00:00.\n')
put('crash_report', 'no-next-section', b'\n\nExcpetion Infos:\nonly this')
put('crash_report', 'headings-reversed', b'\n\nSystem Infos:\n\n\nExcpetion Infos:\nx\n')
put('crash_report', 'not-a-log', b'\x00\xff\xfe garbage')

# ---- project files (project_load: a gzip stream as it is; other bytes are the tar below the
# compression, which the target compresses) ------------------------------------------------
def project_tar(members):
    """members: (name, bytes) for files, (name, ('symlink'|'hardlink', target)) for links."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode='w', format=tarfile.PAX_FORMAT) as tar:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.mtime = 0
            if isinstance(data, tuple):
                info.type = tarfile.SYMTYPE if data[0] == 'symlink' else tarfile.LNKTYPE
                info.linkname = data[1]
                tar.addfile(info)
            else:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
    return raw.getvalue()

with open(os.path.join(root, 'project_load', 'one-model.qelproject'), 'rb') as f:
    with tarfile.open(fileobj=io.BytesIO(gzip.decompress(f.read()))) as tar:
        one_model = [(m.name, tar.extractfile(m).read()) for m in tar.getmembers() if m.isfile()]
one_tree = dict(one_model)['scenetree.xml']
garbage_index = b'\x00\x13 not an index <<<'
put('project_load', 'one-model.tar', project_tar(one_model))
# A kept folder holding an entry whose name every write refuses: the load names it and
# keeps the rest, so later saves do not fail.
unsafe = project_tar(one_model + [('documents/master.xml', garbage_index), ('documents/doc_1.bin', b'doc'),
                                  ('documents/../../../x', b'climbs out')])
put('project_load', 'kept-entry-leaving-its-folder.tar', unsafe)
put('project_load', 'kept-entry-leaving-its-folder.qelproject', gzip.compress(unsafe, mtime=0))
outside = project_tar(one_model + [('../x', b'above'), ('/abs/x', b'absolute')])
put('project_load', 'entries-outside-the-tree.tar', outside)
put('project_load', 'entries-outside-the-tree.qelproject', gzip.compress(outside, mtime=0))
# Entries of no module's folder whose names every write refuses: the load names them.
unkeepable = project_tar(one_model + [('/notes/abs.txt', b'absolute'), ('notes\\back.txt', b'backslash')])
put('project_load', 'names-no-save-keeps.tar', unkeepable)
# Two entries of one name, a symbolic and a hard link in a kept folder: what the save cannot
# keep is named at the load.
put('project_load', 'kept-folder-twice-and-links.tar', project_tar(one_model + [
    ('documents/master.xml', garbage_index), ('documents/doc_1.bin', b'd' * 5192), ('documents/doc_1.bin', b'late'),
    ('documents/link', ('symlink', 'doc_1.bin')), ('documents/hard', ('hardlink', 'documents/doc_1.bin'))]))
# A second model taking the first one's id: the tree's item of its old id names nothing.
model_start = one_tree.index(b'<element id="1"')
model_end = one_tree.index(b'</element>', model_start) + len(b'</element>')
second = one_tree[model_start:model_end].replace(b'name="tiny"', b'name="second"', 1)
twice = one_tree[:model_end] + b'\n        ' + second + one_tree[model_end:]
twice = twice.replace(b'<item id="2" parent="0"/>', b'<item id="2" parent="0"/>\n        <item id="3" parent="0"/>')
put('project_load', 'an-id-taken-twice.tar', project_tar([(n, twice if n == 'scenetree.xml' else d) for n, d in one_model]))
# A name holding a carriage return and a character XML cannot hold, written escaped.
escaped = one_tree.replace(b'<name>tiny</name>', b'<name escaped="1">a\\u000db\\u0001\\\\</name>', 1)
put('project_load', 'escaped-name.tar', project_tar([(n, escaped if n == 'scenetree.xml' else d) for n, d in one_model]))
# A sparse entry of no module's folder, as GNU tar --sparse stores it: the load keeps it.
one_model_tar = project_tar(one_model)
put('project_load', 'sparse-entry.tar', gnu_sparse('notes/sparse.bin', 40000, sparse_pieces) + one_model_tar)

# report_document: a document part starting with "<" is the form's XML below the document's
# compression, which the target wraps into a document.
put('report_document', 'plain-form', report_input(one, b'<form version="0.1"><page><text id="t">plain</text></page></form>'))
put('report_document', 'plain-form-two-pages', report_input(one,
    b'<form version="0.1"><defaults/><page><rect id="r"/></page><page><text id="x">&lt;b&gt;</text></page></form>'))
