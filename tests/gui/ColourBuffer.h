#pragma once
// A recording geometry buffer that shows the vertices drawn into it, with their
// positions and colours. Header only.

#include <vector>

#include <CEGUI/Vertex.h>

#include "common/RecordingGeometryBuffer.h"

class ColourBuffer : public RecordingGeometryBuffer {
public:
    void appendGeometry(const CEGUI::Vertex* const v, CEGUI::uint n) override
    {
        RecordingGeometryBuffer::appendGeometry(v, n);
        Vertices.insert(Vertices.end(), v, v + n);
    }
    CEGUI::Colour ColourAt(size_t vertex) const { return Vertices[vertex].colour_val; }

    std::vector<CEGUI::Vertex> Vertices;
};
